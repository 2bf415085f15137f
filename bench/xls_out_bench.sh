#!/bin/sh
# Times CSV -> XLS (one sheet per input, since 10 x 50,000 rows do not fit one XLS sheet) for
# `tallyweave-cli` and the peers that write BIFF8: Gnumeric's ssconvert and SheetJS.
#
#   bench/xls_out_bench.sh [CLI]         CLI defaults to build/bin/tallyweave-cli
#   DATA=/tmp/tw-combine-bench RUNS=1 bench/xls_out_bench.sh
#
# Uses the medium set of combine_bench.sh (10 files x 50,000 rows x 10 columns), made if missing.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cli=$(realpath "${1:-$here/../build/bin/tallyweave-cli}")
data=${DATA:-/tmp/tw-combine-bench}
out=${OUT:-$data/out}
runs=${RUNS:-1}
mkdir -p "$out"
dir=$data/medium
nice /usr/bin/python3 "$here/make_csv_inputs.py" "$dir" 10 50000 10
inputs=$(ls "$dir"/f*.csv)
in_mb=$(du -cm $inputs | tail -1 | cut -f1)
cat $inputs >/dev/null

timed() {
  label=$1
  shift
  log=$out/time.log
  if ! nice /usr/bin/time -v "$@" 2>"$log" >/dev/null; then
    printf '| %-24s | failed: %s |\n' "$label" "$(grep -v '^\s' "$log" | tail -1)"
    return
  fi
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  user=$(sed -n 's/.*User time (seconds): //p' "$log")
  sys=$(sed -n 's/.*System time (seconds): //p' "$log")
  rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
  awk -v l="$label" -v w="$wall" -v u="$user" -v y="$sys" -v r="$rss_kb" -v i="$in_mb" 'BEGIN {
    printf "| %-24s | %8.2f | %8.2f | %8.1f | %6.2f |\n", l, w, u + y, r / 1024, r / 1024 / i }'
}

echo "| csv -> xls, $in_mb MB in  | wall (s) | cpu (s)  | peak MB  | peak / input |"
echo "|--------------------------|----------|----------|----------|--------------|"
i=0
while [ $i -lt "$runs" ]; do
  i=$((i + 1))
  timed "ours" "$cli" combine --multiple-sheets -o "$out/medium.xls" $inputs
  if command -v ssconvert >/dev/null; then
    timed "ssconvert (gnumeric)" sh -c 'ssconvert -T Gnumeric_Excel:excel_biff8 --merge-to="$0" "$@" 2>/dev/null' \
      "$out/ssconvert.xls" $inputs
  fi
  if command -v node >/dev/null; then
    timed "sheetjs" node "$here/sheetjs_sheets_xls.js" "$out/sheetjs.xls" $inputs
  fi
done

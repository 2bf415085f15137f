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
. "$here/time_run.sh"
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
  if ! m=$(time_run "$out/time.log" "$@"); then
    printf '| %-24s | failed: %s |\n' "$label" "$(grep -v '^\s' "$out/time.log" | tail -1)"
    return
  fi
  echo "$m" | awk -v l="$label" -v i="$in_mb" '{
    printf "| %-24s | %8.2f | %8.2f | %8.1f | %6.2f |\n", l, $1, $2, $3, $3 / i }'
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

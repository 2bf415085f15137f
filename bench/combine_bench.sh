#!/bin/sh
# Times `tallyweave-cli combine` on generated CSV inputs, CSV -> CSV and CSV -> XLSX, and on the same data
# as XLSX inputs, XLSX -> XLSX, with peak memory,
# and the CSV peers (miller, csvkit's csvstack; DuckDB and polars through the shared benchmark's peers,
# once its setup.sh has installed them) on the same inputs where they are installed.
#
#   bench/combine_bench.sh [CLI]         CLI defaults to build/bin/tallyweave-cli
#   SETS='medium large' RUNS=1 PEERS='mlr csvstack' DATA=/tmp/tw-combine-bench bench/combine_bench.sh
#
# Sets: medium = 10 files x 50,000 rows x 10 columns, large = 4 files x 250,000 rows x 20 columns.
# TABLE=1 adds runs with the table options (one header row, source column, matched headers); the
# inputs share one header, so matching them is a plain paste of all but the first row.
# Everything runs under nice: the machine is shared.
#
# Beside every peer of the shared benchmark (LibreOffice, pandas, SheetJS, ...), a short set only:
#   OURS="$PWD/bench/harness.sh" PEERS='ours mlr csvstack' SETS=medium-csv SETUP=0 \
#     nice ../shared/bench/run.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/time_run.sh"
cli=$(realpath "${1:-$here/../build/bin/tallyweave-cli}")
data=${DATA:-/tmp/tw-combine-bench}
out=${OUT:-$data/out}
sets=${SETS:-medium large}
runs=${RUNS:-1}
table=${TABLE:-0}
peers=${PEERS-mlr csvstack}
shared_peers=${TW_SHARED_DIR:-$here/../../shared}/bench/peers
mkdir -p "$out"

# one timed run: LABEL SET INPUT_MB COMMAND...; prints a table row. Each run starts with no other
# run's output still on its way to disk: a tool that syncs its output (ours does, before the rename)
# would otherwise wait for the writing of the run before it.
timed() {
  label=$1 set=$2 in_mb=$3
  shift 3
  sync
  if ! m=$(time_run "$out/time.log" "$@"); then
    printf '| %-36s | %-6s | failed: %s |\n' "$label" "$set" "$(grep -v '^\s' "$out/time.log" | tail -1)"
    return
  fi
  echo "$m" | awk -v l="$label" -v s="$set" -v i="$in_mb" '{
    printf "| %-36s | %-6s | %8.2f | %8.2f | %8.1f | %6.2f |\n", l, s, $1, $2, $3, $3 / i }'
}

# CPU time (user + system) is the steadier figure on a shared machine; wall time grows with the load.
echo "| run                                  | set    | wall (s) | cpu (s)  | peak MB  | peak / input |"
echo "|--------------------------------------|--------|----------|----------|----------|--------------|"
for set in $sets; do
  case $set in
    medium) files=10 rows=50000 cols=10 ;;
    large) files=4 rows=250000 cols=20 ;;
    *) echo "unknown set $set" >&2; exit 2 ;;
  esac
  dir=$data/$set
  nice /usr/bin/python3 "$here/make_csv_inputs.py" "$dir" $files $rows $cols
  inputs=$(ls "$dir"/f*.csv)
  in_mb=$(du -cm $inputs | tail -1 | cut -f1)
  cat $inputs >/dev/null  # warm the page cache
  # The same data as XLSX inputs, one per CSV file, made by the tool itself once.
  mkdir -p "$dir/xlsx"
  for f in $inputs; do
    x="$dir/xlsx/$(basename "$f" .csv).xlsx"
    [ -s "$x" ] || nice "$cli" combine -o "$x" "$f" >/dev/null
  done
  xlsx_inputs=$(ls "$dir"/xlsx/f*.xlsx)
  i=0
  while [ $i -lt "$runs" ]; do
    i=$((i + 1))
    timed "ours csv -> csv" "$set" "$in_mb" "$cli" combine -o "$out/$set.csv" $inputs
    timed "ours csv -> xlsx" "$set" "$in_mb" "$cli" combine -o "$out/$set.xlsx" $inputs
    timed "ours xlsx -> xlsx" "$set" "$in_mb" "$cli" combine -o "$out/$set-x.xlsx" $xlsx_inputs
    if [ "$table" = 1 ]; then
      for opt in --first-header-only --source-column --match-headers; do
        timed "ours csv -> csv $opt" "$set" "$in_mb" "$cli" combine $opt -o "$out/$set.csv" $inputs
      done
      all='--first-header-only --source-column --match-headers'
      timed "ours csv -> xlsx, all three" "$set" "$in_mb" "$cli" combine $all -o "$out/$set.xlsx" $inputs
      timed "ours xlsx -> xlsx, all three" "$set" "$in_mb" "$cli" combine $all -o "$out/$set-x.xlsx" $xlsx_inputs
    fi
    for p in $peers; do
      case $p in
        duckdb | polars) [ -x "$shared_peers/$p.sh" ] || continue ;;
        *) command -v $p >/dev/null || continue ;;
      esac
      case $p in
        duckdb | polars) timed "$p csv -> csv" "$set" "$in_mb" "$shared_peers/$p.sh" stack "$out/$p.csv" $inputs ;;
        mlr) timed "miller csv -> csv" "$set" "$in_mb" sh -c 'mlr --icsv --ocsv cat "$@" > "$0"' "$out/mlr.csv" $inputs ;;
        csvstack) timed "csvstack csv -> csv" "$set" "$in_mb" sh -c 'csvstack "$@" > "$0"' "$out/csvstack.csv" $inputs ;;
      esac
    done
  done
  echo "| inputs: $files files, $in_mb MB | $set | | | | |"
done

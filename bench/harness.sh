#!/bin/sh
# The shared benchmark calls each program as `PREFIX JOB OUT INPUT...`, JOB being stack or sheets;
# this turns that into a tallyweave-cli combine.
#
#   OURS="$PWD/bench/harness.sh" PEERS='ours mlr csvstack' nice ../shared/bench/run.sh
#   TW_CLI=/path/to/tallyweave-cli bench/harness.sh stack out.csv a.csv b.csv
#
# Exit status as the tool's, or 3 for a job it cannot do (sheets into CSV, which holds one sheet).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cli=${TW_CLI:-$here/../build/bin/tallyweave-cli}
if [ $# -lt 3 ]; then
  echo "usage: $0 stack|sheets OUTPUT INPUT..." >&2
  exit 2
fi
job=$1 out=$2
shift 2
case $job in
  stack) exec "$cli" combine -o "$out" -- "$@" ;;
  sheets)
    case $(printf '%s' "$out" | tr 'A-Z' 'a-z') in
      *.csv) echo "$0: a CSV file holds one sheet; sheets needs an XLSX or XLS output" >&2; exit 3 ;;
    esac
    exec "$cli" combine --multiple-sheets -o "$out" -- "$@" ;;
  *) echo "$0: unknown job $job" >&2; exit 2 ;;
esac

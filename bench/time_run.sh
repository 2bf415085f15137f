# Sourced by the benchmark scripts. time_run LOG COMMAND...: runs COMMAND niced under /usr/bin/time -v
# and prints "WALL_S CPU_S PEAK_MB", or returns non-zero with the command's last words in LOG.
time_run() {
  log=$1
  shift
  nice /usr/bin/time -v "$@" 2>"$log" >/dev/null || return 1
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$log" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  user=$(sed -n 's/.*User time (seconds): //p' "$log")
  sys=$(sed -n 's/.*System time (seconds): //p' "$log")
  rss_kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$log")
  awk -v w="$wall" -v u="$user" -v y="$sys" -v r="$rss_kb" 'BEGIN { printf "%s %s %s\n", w, u + y, r / 1024 }'
}

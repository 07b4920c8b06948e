#!/usr/bin/env bash
# Records SECONDS (default 600) of M4A from a tone-fed remap source (a null
# sink fed by the test tone program, module-remap-source on its monitor: it
# keeps time on both servers) and prints the file's length against the wall
# time of the take, their difference in percent, and the dropped frames.
#   bench/device_record_m4a.sh [--pipewire] [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
server=()
if [ "${1:-}" = --pipewire ]; then server=(--pipewire); shift; fi
seconds=${1:-600}
exec "$top/scripts/with-services" "${server[@]}" bash -c '
  set -euo pipefail
  bin=$1/build/bin; seconds=$2
  pactl load-module module-null-sink sink_name=bench_feed rate=48000 >/dev/null
  pactl load-module module-remap-source master=bench_feed.monitor source_name=bench_device >/dev/null
  PULSE_SINK=bench_feed "$bin/earmark-tone-alpha" --seconds $((seconds + 30)) --freq 660 &
  tone=$!
  out=$(mktemp -d)/take.m4a
  report=$("$bin/device_record_bench" bench_device "$seconds" "$out")
  kill $tone 2>/dev/null || true
  echo "$report"
  length=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")
  wall=$(echo "$report" | awk "/^wall/ {print \$2}")
  echo "file $length"
  awk -v f="$length" -v w="$wall" "BEGIN { printf \"difference %.3f %% of the wall time\\n\", (f - w) * 100 / w }"
  rm -rf "$(dirname "$out")"
' bench "$top" "$seconds"

#!/usr/bin/env bash
# Four applications recorded for SECONDS (default 600) while every core runs a
# busy loop; prints discontinuities per file and the RSS drift.
#   bench/engine_load.sh [--pipewire] [SECONDS [APP_BUFFER_MS]]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
server=()
if [ "${1:-}" = --pipewire ]; then server=(--pipewire); shift; fi
busy=()
for _ in $(seq "$(nproc)"); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done
stop_busy() { kill "${busy[@]}" 2>/dev/null || true; }
trap stop_busy EXIT
"$top/scripts/with-services" "${server[@]}" "$top/build/bin/engine_bench_load" "${1:-600}" ${2:+"$2"}

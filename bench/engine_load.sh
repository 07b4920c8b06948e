#!/usr/bin/env bash
# Four applications recorded through the engine and the test capture side for
# SECONDS (default 600) while every core runs a busy loop; prints
# discontinuities per file and the RSS drift.
#   bench/engine_load.sh [--pipewire] [SECONDS [APP_BUFFER_MS]]
# The product's whole chain under the same load:
#   bench/busy-cores bench/apprecord_chain.sh [--pipewire] load 4 600 flac
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
server=()
if [ "${1:-}" = --pipewire ]; then server=(--pipewire); shift; fi
exec "$top/bench/busy-cores" "$top/scripts/with-services" "${server[@]}" "$top/build/bin/engine_bench_load" "${1:-600}" ${2:+"$2"}

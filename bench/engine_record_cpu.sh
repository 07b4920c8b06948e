#!/usr/bin/env bash
# Records one application for SECONDS (default 60) with Earmark's engine and
# encoder and, at the same time, with parec | ffmpeg; prints CPU seconds and
# their ratio.   bench/engine_record_cpu.sh [--pipewire] [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
server=()
if [ "${1:-}" = --pipewire ]; then server=(--pipewire); shift; fi
exec "$top/scripts/with-services" "${server[@]}" "$top/build/bin/engine_bench_record" "${1:-60}"

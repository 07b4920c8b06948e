#!/usr/bin/env bash
# Application recording through the controller against parec | ffmpeg.
#   bench/apprecord_chain.sh [--pipewire] chain [SECONDS]      (default 60)
#   bench/apprecord_chain.sh [--pipewire] load [APPS [SECONDS]] (default 4 apps, 600 s)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
server=()
if [ "${1:-}" = --pipewire ]; then server=(--pipewire); shift; fi
mode=${1:-chain}
case $mode in
  chain) args=(chain "${2:-60}") ;;
  load) args=(load "${2:-4}" "${3:-600}") ;;
  *) echo "usage: $0 [--pipewire] chain [SECONDS] | load [APPS [SECONDS]]" >&2; exit 2 ;;
esac
exec "$top/scripts/with-services" "${server[@]}" "$top/build/bin/apprecord_chain" "${args[@]}"

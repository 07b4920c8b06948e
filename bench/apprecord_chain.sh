#!/usr/bin/env bash
# Application recording through the controller against parec | ffmpeg.
#   bench/apprecord_chain.sh [--pipewire] chain [SECONDS]      (default 60)
#   bench/apprecord_chain.sh [--pipewire] load [APPS [SECONDS [FORMAT [APP_BUFFER_MS]]]]
#                                                  (default 4 apps, 600 s, the tone's 50 ms buffer)
# Under full load: bench/busy-cores bench/apprecord_chain.sh load 4 600 flac
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
server=()
if [ "${1:-}" = --pipewire ]; then server=(--pipewire); shift; fi
mode=${1:-chain}
case $mode in
  chain) args=(chain "${2:-60}") ;;
  load) args=(load "${2:-4}" "${3:-600}" ${4:+"$4"} ${5:+"$5"}) ;;
  *) echo "usage: $0 [--pipewire] chain [SECONDS] | load [APPS [SECONDS [FORMAT [APP_BUFFER_MS]]]]" >&2; exit 2 ;;
esac
exec "$top/scripts/with-services" "${server[@]}" "$top/build/bin/apprecord_chain" "${args[@]}"

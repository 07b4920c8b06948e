#!/usr/bin/env bash
# Application recording, whole system (recorder, encoders and the audio
# server's own CPU) against parec --monitor-stream | ffmpeg libmp3lame 128k, in
# separate runs, three interleaved runs on each server; and APPS applications
# against one.
#   bench/apprecord_system.sh [SECONDS [APPS [CHAIN_PROGRAM]]]   (default 60 s, 4 applications)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60} apps=${2:-4} program=${3:-$top/build/bin/apprecord_chain}
for server in pulseaudio pipewire; do
  echo "== $server"
  opt=(); [ $server = pipewire ] && opt=(--pipewire)
  "$top/scripts/with-services" "${opt[@]}" \
    python3 "$top/bench/apprecord_system.py" --seconds "$seconds" --apps "$apps" "$program"
done

#!/usr/bin/env bash
# Earmark's window left open at rest (nothing recording, no application
# playing): wake-ups per second over all its threads, its CPU and the audio
# server's CPU per minute, three interleaved runs on each server.
#   bench/rest.sh [--threads] [PROGRAM [PROGRAM_B]]   (default build/earmark/earmark)
# With PROGRAM_B (an earlier build, say) the two alternate and the ratio is printed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
flags=()
if [ "${1:-}" = --threads ]; then flags=(--threads); shift; fi
[ $# -gt 0 ] || set -- "$top/build/earmark/earmark"
for server in pulseaudio pipewire; do
  echo "== $server"
  opt=(); [ $server = pipewire ] && opt=(--pipewire)
  "$top/scripts/with-services" --display "${opt[@]}" \
    python3 "$top/bench/rest_wakeups.py" "${flags[@]}" "$@"
done

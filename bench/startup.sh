#!/usr/bin/env bash
# Start-up: time from exec to the main window mapped and the RSS once mapped,
# Earmark against a bare Qt 6 window, three interleaved runs on each server.
#   bench/startup.sh [PROGRAM [PROGRAM_B]]   (default build/earmark/earmark)
# With PROGRAM_B (an earlier build, say) it runs as a third command.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$top/build/earmark/earmark"
bare=$top/build/bin/bare_window_bench
[ -x "$bare" ] || { echo "build bare_window_bench first (cmake --build build --target bare_window_bench)" >&2; exit 2; }
for server in pulseaudio pipewire; do
  echo "== $server"
  opt=(); [ $server = pipewire ] && opt=(--pipewire)
  "$top/scripts/with-services" --display "${opt[@]}" \
    python3 "$top/bench/startup_figures.py" "$bare" "$@"
done

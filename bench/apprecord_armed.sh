#!/usr/bin/env bash
# The cost of an application that includes the last seconds before Record
# ("armed": it plays, its capture keeps the last 5 s) beside the cost of
# recording it and of the recorder at rest, on PulseAudio and on PipeWire:
# three rounds of the three states taken in turn, SECONDS each (default 20).
#   bench/apprecord_armed.sh [SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
# A copy under a name of its own: the recorder's single-instance check ends
# other running copies of its program (another apprecord_chain run).
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$top/build/bin/apprecord_chain" "$work/apprecord-armed-$$"
echo "== PulseAudio"
"$top/scripts/with-services" "$work/apprecord-armed-$$" armed "$seconds"
echo "== PipeWire"
"$top/scripts/with-services" --pipewire "$work/apprecord-armed-$$" armed "$seconds"

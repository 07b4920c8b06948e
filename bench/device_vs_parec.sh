#!/usr/bin/env bash
# Device recording against parec | ffmpeg to the same format (AAC 128 kbit/s,
# 44.1 kHz stereo, M4A) from one tone-fed source: CPU, wake-ups and the audio
# server's CPU over SECONDS (default 60), three interleaved runs on each server.
#   bench/device_vs_parec.sh [SECONDS [RECORDER]]
# RECORDER: a device_record_bench to measure (default this build's); give an
# earlier build's to compare the two instead of the reference.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
recorder=${2:-$top/build/bin/device_record_bench}
for server in pulseaudio pipewire; do
  echo "== $server"
  opt=(); [ $server = pipewire ] && opt=(--pipewire)
  "$top/scripts/with-services" "${opt[@]}" bash -c '
    set -euo pipefail
    top=$1 seconds=$2 recorder=$3
    pactl load-module module-null-sink sink_name=bench_feed rate=48000 >/dev/null
    pactl load-module module-remap-source master=bench_feed.monitor source_name=bench_device >/dev/null
    PULSE_SINK=bench_feed "$top/build/bin/earmark-tone-alpha" --seconds 100000 --freq 660 &
    tone=$!
    out=$(mktemp -d)
    long=$((seconds * 2 + 30))
    python3 "$top/bench/side_by_side.py" --seconds "$seconds" \
      "earmark=exec $recorder bench_device $long $out/earmark.m4a" \
      "parec|ffmpeg=parec -d bench_device --format=float32le --rate=44100 --channels=2 | ffmpeg -v error -y -f f32le -ar 44100 -ac 2 -i - -c:a aac -b:a 128k $out/reference.m4a"
    kill $tone 2>/dev/null || true
    rm -rf "$out"
  ' bench "$top" "$seconds" "$recorder"
done

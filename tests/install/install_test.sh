#!/usr/bin/env bash
# install_test.sh tree|package BUILD_DIR SOURCE_DIR
#   tree:    cmake --install into a prefix, move the prefix, check and start it.
#   package: cpack -G DEB, check the package with dpkg-deb and lintian, unpack
#            it into a folder and start it from there.
# Needs DISPLAY and the audio server of scripts/with-services.
set -euo pipefail
kind=$1 build=$(realpath "$2") source=$(realpath "$3")
id=org.example.Earmark
work=$(mktemp -d /tmp/earmark-install-XXXXXX)
app_pid=
source_module= default_source=
cleanup() {
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$source_module" ]; then
    pactl set-default-source "$default_source" 2>/dev/null || true
    pactl unload-module "$source_module" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

expected_app_files() {
  {
    printf '%s\n' ./earmark ./DuVovavAdiriziDaravu ./zqprofile_r.data ./zqver.data
    (cd "$source/resources" && find ./strings ./help -type f && find ./mediaprofiles -type f -name '*.xml')
  } | sort
}

# The files of an installed tree, relative to its prefix, with their kinds.
check_tree() {
  local prefix=$1
  [ -L "$prefix/bin/earmark" ] || fail "bin/earmark is not a symbolic link"
  [ "$(readlink "$prefix/bin/earmark")" = ../lib/earmark/earmark ] ||
    fail "bin/earmark points to $(readlink "$prefix/bin/earmark")"
  local f
  for f in lib/earmark/earmark lib/earmark/DuVovavAdiriziDaravu; do
    [ -x "$prefix/$f" ] || fail "$f is not an executable"
  done
  # The app folder holds the programs and the resources they read beside themselves.
  diff <(expected_app_files) <(cd "$prefix/lib/earmark" && find . -type f | sort) ||
    fail "the installed app folder differs from the expected files"
  # The build's app folder may hold more (files of earlier builds); say so only.
  local extra
  extra=$(comm -23 <(cd "$build/earmark" && find . -type f | sort) <(expected_app_files))
  [ -z "$extra" ] || echo "note: in the build's app folder, not installed: $extra"
  [ -z "$(find "$prefix/share" -type f -exec file {} + | grep ELF || true)" ] || fail "ELF files under share/"
  local entry=$prefix/share/applications/$id.desktop
  desktop-file-validate "$entry" || fail "desktop entry"
  # Files from the file manager, and the launcher's Record, Pause and Stop.
  grep -qx 'Exec=earmark %F' "$entry" || fail "desktop entry: Exec without %F"
  local type
  for type in audio/mpeg audio/aac audio/ac3 audio/x-aiff audio/basic audio/mp4 audio/x-m4a audio/x-matroska audio/ogg; do
    grep -q "^MimeType=.*$type;" "$entry" || fail "desktop entry: no MimeType $type"
  done
  grep -qx 'Actions=Record;Pause;Stop;' "$entry" || fail "desktop entry: actions"
  for f in record pause stop; do
    grep -qx "Exec=earmark --$f" "$entry" || fail "desktop entry: no action running earmark --$f"
  done
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "metainfo"
  local size
  for size in 16 22 24 32 48 64 128 256 512; do
    f=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
    [ "$(file -b "$f" | grep -o "$size x $size")" = "$size x $size" ] || fail "icon ${size}x$size: $(file -b "$f")"
  done
  [ -s "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "scalable icon"
  [ -s "$prefix/share/doc/earmark/copyright" ] || fail "copyright"
  gzip -t "$prefix/share/doc/earmark/changelog.gz" || fail "changelog"
  gzip -t "$prefix/share/man/man1/earmark.1.gz" || fail "manual page"
  # The product file is found beside the installed program, from any prefix.
  "$prefix/bin/earmark" --version | grep -qx 'Earmark [0-9][0-9.]*' ||
    fail "earmark --version: $("$prefix/bin/earmark" --version 2>&1)"
  "$prefix/bin/earmark" --help | grep -q '^Usage: earmark' || fail "earmark --help"
}

# Neither the build, the source nor the prefix an installer was given is
# compiled into the (stripped) programs.
check_no_paths() {
  local prefix=$1 stage=$2 f p
  for f in "$prefix"/lib/earmark/earmark "$prefix"/lib/earmark/DuVovavAdiriziDaravu; do
    for p in "$build" "$source" "$stage"; do
      if strings -a "$f" | grep -qF "$p"; then fail "$f holds the path $p"; fi
    done
  done
}

# Earmark's single-instance check offers to end any other Earmark of this user:
# wait until none runs (on a shared machine another checkout's tests may run one).
wait_for_no_other_earmark() {
  local i
  for i in $(seq 120); do
    pgrep -u "$(id -u)" -x earmark >/dev/null || return 0
    sleep 0.5
  done
  fail "another Earmark keeps running: $(pgrep -a -u "$(id -u)" -x earmark)"
}

# Starts PREFIX/bin/earmark with a HOME of its own and waits for its window.
start_app() {
  local prefix=$1 home=$work/home
  wait_for_no_other_earmark
  mkdir -p "$home"
  HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache \
    XDG_STATE_HOME=$home/.local/state QT_QPA_PLATFORM=xcb "$prefix/bin/earmark" >"$work/app.log" 2>&1 &
  app_pid=$!
  local window= i
  for i in $(seq 150); do
    window=$(xdotool search --onlyvisible --class "$id" 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log" >&2; fail "the installed program ended"; }
    sleep 0.1
  done
  [ -n "$window" ] || { cat "$work/app.log" >&2; fail "no window of class $id"; }
  [ "$(readlink "/proc/$app_pid/exe")" = "$(realpath "$prefix/lib/earmark/earmark")" ] ||
    fail "the program runs from $(readlink "/proc/$app_pid/exe")"
  xprop -id "$window" WM_CLASS | grep -qF "\"$id\"" || fail "window class: $(xprop -id "$window" WM_CLASS)"
  [ "$(xdotool getwindowname "$window")" = Earmark ] || fail "window title: $(xdotool getwindowname "$window")"
  step "window $window of class $id"
}

# PulseAudio's sine source renders 2 s blocks ahead of time; its null source
# keeps time. Makes one the default input while the test runs.
use_realtime_input() {
  default_source=$(pactl get-default-source)
  source_module=$(pactl load-module module-null-source source_name=earmark_install_input rate=48000 \
    description=Realtime 2>/dev/null) || { source_module=; return 0; }  # PipeWire: its test source keeps time
  pactl set-default-source earmark_install_input
}

# A device recording of 2 s through the command line of the running program:
# the installed encoder and media profiles are found, the file is written.
record_two_seconds() {
  local prefix=$1 music=$work/home/Music
  touch "$work/before-record"
  HOME=$work/home "$prefix/bin/earmark" --record || { cat "$work/app.log" >&2; fail "earmark --record"; }
  sleep 2
  HOME=$work/home "$prefix/bin/earmark" --stop || { cat "$work/app.log" >&2; fail "earmark --stop"; }
  local file
  file=$(find "$music" -type f -newer "$work/before-record" | head -1)
  [ -n "$file" ] || { ls -lR "$music" >&2 || true; fail "no recording under $music"; }
  local seconds
  seconds=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")
  awk -v s="$seconds" 'BEGIN { exit !(s >= 1.7 && s <= 2.8) }' || fail "$file lasts $seconds s, not about 2"
  step "recorded $(basename "$file"): $seconds s"
}

stop_app() {
  kill -TERM "$app_pid"
  local rc=0
  wait "$app_pid" || rc=$?
  app_pid=
  [ $rc -eq 0 ] || { cat "$work/app.log" >&2; fail "the program ended with $rc"; }
}

case $kind in
tree)
  step "install into a prefix"
  cmake --install "$build" --prefix "$work/stage" --strip >/dev/null
  step "move the prefix"
  mv "$work/stage" "$work/moved"
  check_tree "$work/moved"
  check_no_paths "$work/moved" "$work/stage"
  use_realtime_input
  start_app "$work/moved"
  record_two_seconds "$work/moved"
  stop_app
  ;;
package)
  step "cpack -G DEB"
  (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log") ||
    { cat "$work/cpack.log" >&2; fail "cpack"; }
  deb=$(ls "$work"/pkg/earmark_*.deb)
  step "$(basename "$deb")"
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for dep in xdg-utils xdg-user-dirs "pipewire-pulse | pulseaudio" qt6-qpa-plugins libqt6widgets libavformat libpulse; do
    grep -qF "$dep" <<<"$depends" || fail "Depends lacks $dep"
  done
  [ -n "$(dpkg-deb -f "$deb" Maintainer | grep -E '<[^@>]+@[^>]+>')" ] || fail "maintainer without an address"
  # The package holds what the install rule makes.
  cmake --install "$build" --prefix "$work/usr" >/dev/null
  diff <(cd "$work" && find usr ! -type d | sort) \
       <(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./||' | sort) ||
    fail "the package's files differ from the install tree's"
  rm -rf "$work/usr"
  step "lintian"
  lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$work/lintian.log" || fail "lintian reports errors"
  step "unpack and start"
  dpkg-deb -x "$deb" "$work/root"
  for f in "$work"/root/usr/lib/earmark/earmark "$work"/root/usr/lib/earmark/DuVovavAdiriziDaravu; do
    file -b "$f" | grep -q "stripped" && ! file -b "$f" | grep -q "not stripped" || fail "$f is not stripped"
  done
  check_tree "$work/root/usr"
  start_app "$work/root/usr"
  stop_app
  ;;
*) fail "unknown kind $kind" ;;
esac
echo "install $kind: ok"

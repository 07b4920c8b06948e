# Shared by the README's screenshot scripts (sourced, inside with-services):
# the program copy they run, and clicks on the application list's cells found
# by their accessible names, so the clicks follow the list's columns.

# The program: EARMARK_PROGRAM, or a copy of the app folder under a name of its
# own, so other copies of Earmark running on the machine are not its twins.
earmark_program() {
  if [ -n "${EARMARK_PROGRAM:-}" ]; then
    echo "$EARMARK_PROGRAM"
    return
  fi
  rm -rf "$HOME/app"
  cp -r "$top/build/earmark" "$HOME/app"
  mv "$HOME/app/earmark" "$HOME/app/earmark-screenshot"
  echo "$HOME/app/earmark-screenshot"
}

# A window frame for the profile, wide enough for every column of the list.
wide_frame='<key>MainWindowFrame</key><dict><key>width</key><real>1210</real>'
wide_frame+='<key>height</key><real>640</real></dict>'

# Starts the program on the accessibility bus; its pid in $app.
start_earmark() {
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null
  local program
  program=$(earmark_program)
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" >/dev/null 2>"${EARMARK_LOG:-/dev/null}" &
  app=$!
}

# Clicks the list's cell of that accessible name ("Record Tone Alpha") at its
# centre, as a user would; waits up to 10 s for the cell to be there.
click_cell() {
  local at
  at=$(/usr/bin/python3 - "$1" "$app" <<'PY'
import sys, time, pyatspi
name, pid = sys.argv[1], int(sys.argv[2])
def find(acc, depth=0):
    if acc is None or depth > 40: return None
    if acc.name == name and acc.getRoleName() in ("push button", "check box"): return acc
    for i in range(acc.childCount):
        found = find(acc.getChildAtIndex(i), depth + 1)
        if found: return found
for _ in range(50):
    try:
        app = next((a for a in pyatspi.Registry.getDesktop(0)
                    if a and a.get_process_id() == pid), None)
        cell = find(app)
        if cell:
            box = cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            print(box.x + box.width // 2, box.y + box.height // 2)
            sys.exit(0)
    except Exception:  # a cell that went while it was looked at
        pass
    time.sleep(0.2)
sys.exit(f"no cell named {name}")
PY
  )
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}

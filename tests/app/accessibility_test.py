#!/usr/bin/python3
"""Earmark through the accessibility bus, as a screen reader uses it.

accessibility_test.py APP_DIR TONE_PROGRAM

Runs a copy of the built app under a name of its own (never found as another
copy's twin) on the X display with Qt's xcb platform, the accessibility bus
of at-spi2-core on the private session bus and QT_LINUX_ACCESSIBILITY_ALWAYS_ON,
with a list of two test applications (desktop entries running copies of the
tone program). Then:
  - every row button and check box is found by its name and pressed through
    the bus: Load, Record, Pause, Record again, Stop, Mute, Remove silence,
    Format (its window is closed again); each has a description;
  - the same recording is made with the keyboard alone (xdotool): Tab to the
    list, Down to the second row, Right along it, Space on Load, Record, Stop.
Each recording is checked in the record bin and decoded with ffprobe.
"""
import os
import plistlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time

try:
    import pyatspi
except ImportError:
    pyatspi = None

APP_ID = "org.example.Earmark"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return condition


def wait_for(predicate, seconds, step=0.1):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = predicate()
            if value:
                return value
        except Exception:  # an object that went while it was looked at
            pass
        time.sleep(step)
    return None


def descendants(acc, depth=0):
    if acc is None or depth > 40:
        return
    yield acc
    for i in range(acc.childCount):
        yield from descendants(acc.getChildAtIndex(i), depth + 1)


def find(root, name, role=None):
    for acc in descendants(root):
        if acc.name == name and (role is None or acc.getRoleName() == role):
            return acc
    return None


def do_action(acc, action):
    actions = acc.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) == action:
            return actions.doAction(i)
    raise AssertionError(f"{acc.name!r} has no action {action!r}")


def has_state(acc, state):
    return acc.getState().contains(state)


class Earmark:
    def __init__(self, root, app_dir, env):
        # A copy: resources are read only as regular files in real folders.
        copy = os.path.join(root, "app")
        shutil.copytree(app_dir, copy, ignore=shutil.ignore_patterns("earmark"))
        self.program = os.path.join(copy, f"earmark-a11y-test-{os.getpid()}")
        shutil.copy2(os.path.join(app_dir, "earmark"), self.program)
        self.log = open(os.path.join(root, "app.log"), "w")
        self.process = subprocess.Popen([self.program], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)

    def application(self):
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == APP_ID and app.get_process_id() == self.process.pid:
                return app
        return None

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def write_entry(root, data_home, tone_program, name, freq):
    exe = os.path.join(root, f"{name.lower().replace(' ', '-')}-{os.getpid()}")
    shutil.copy2(tone_program, exe)
    entry = os.path.join(data_home, "applications", f"{os.path.basename(exe)}.desktop")
    with open(entry, "w") as out:
        out.write(f"[Desktop Entry]\nType=Application\nName={name}\n"
                  f"Exec=\"{exe}\" --freq {freq} --seconds 120\n")
    return entry, exe


def bin_rows(window):
    """The record bin's file names (its table's first column)."""
    table = next(a for a in descendants(window)
                 if a.getRoleName() == "table" and find(a, "File name", "table column header"))
    cells = table.queryTable()
    return [cells.getAccessibleAt(r, 0).name for r in range(cells.nRows)]


def recorded_seconds(music, name):
    files = [f for f in os.listdir(music) if f.startswith(name + " ")]
    if not files:
        return 0.0
    path = os.path.join(music, sorted(files)[-1])
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                          "-of", "default=nw=1:nk=1", path], capture_output=True, text=True)
    try:
        return float(out.stdout.strip())
    except ValueError:
        return 0.0


def focused_cell(tree):
    for i in range(tree.childCount):
        cell = tree.getChildAtIndex(i)
        if cell is not None and has_state(cell, pyatspi.STATE_FOCUSED):
            return cell
    return None


def key(window_id, *keys):
    subprocess.run(["xdotool", "key", "--window", window_id, "--delay", "80", *keys], check=True)


def main(app_dir, tone_program):
    root = tempfile.mkdtemp(prefix="earmark-a11y-")
    home = os.path.join(root, "home")
    data_home = os.path.join(home, ".local", "share")
    music = os.path.join(home, "Music", "Earmark")
    os.makedirs(os.path.join(data_home, "applications"))
    os.makedirs(os.path.join(data_home, "Earmark"))
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=data_home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("QT_ACCESSIBILITY", None)
    by_bus, by_bus_exe = write_entry(root, data_home, tone_program, "Bus Tone", 440)
    by_keys, by_keys_exe = write_entry(root, data_home, tone_program, "Key Tone", 660)
    with open(os.path.join(data_home, "Earmark", "AppItems.arch"), "wb") as out:
        plistlib.dump([{"appItem_bundlePath": path, "appItem_formatNamePath": "wav",
                        "appItem_guidName": "", "muteRecord": False, "rmEmptyVoice": False,
                        "mixAll": False} for path in (by_bus, by_keys)], out)
    # The bus is started before the app, which asks for it once.
    subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                    "/org/a11y/bus", "org.a11y.Bus.GetAddress"], check=True,
                   stdout=subprocess.DEVNULL)
    earmark = Earmark(root, app_dir, env)
    try:
        app = wait_for(earmark.application, 30)
        if not check(app is not None, "Earmark is on the accessibility bus"):
            return
        window = wait_for(lambda: find(app, "Earmark", "frame"), 10)
        tree = wait_for(lambda: find(window, "Applications to record", "tree"), 10)
        check(tree is not None and tree.description, "the application list has a name and description")

        # ---- Every row action through the bus ----------------------------------
        def action(name):
            return wait_for(lambda: find(tree, name), 10)

        for name, role in [("Format Bus Tone", "push button"), ("Load Bus Tone", "push button"),
                           ("Record Bus Tone", "push button"), ("Stop Bus Tone", "push button"),
                           ("Mute Bus Tone", "check box"),
                           ("Remove silence Bus Tone", "check box")]:
            cell = action(name)
            if check(cell is not None, f"{name} is found by its name"):
                check(cell.getRoleName() == role, f"{name} is a {role}, not {cell.getRoleName()}")
                check(bool(cell.description), f"{name} has a description")

        do_action(action("Load Bus Tone"), "Press")
        check(wait_for(lambda: not has_state(action("Load Bus Tone"), pyatspi.STATE_ENABLED), 15),
              "Load runs the application (its Load is then disabled)")
        do_action(action("Record Bus Tone"), "Press")
        check(wait_for(lambda: action("Pause Bus Tone"), 15), "Record records (the button says Pause)")
        check(wait_for(lambda: any(n.startswith("Bus Tone ") for n in bin_rows(window)), 10),
              "the recording is in the record bin")
        time.sleep(1.0)
        do_action(action("Pause Bus Tone"), "Press")
        check(wait_for(lambda: action("Record Bus Tone"), 5), "Pause pauses (the button says Record)")
        do_action(action("Record Bus Tone"), "Press")
        check(wait_for(lambda: action("Pause Bus Tone"), 5), "Record goes on after the pause")
        time.sleep(1.5)
        do_action(action("Stop Bus Tone"), "Press")
        check(wait_for(lambda: recorded_seconds(music, "Bus Tone") > 2.0 and
                       has_state(action("Record Bus Tone"), pyatspi.STATE_ENABLED), 20),
              "Stop finishes the file (over 2 s of it)")

        for name in ("Mute Bus Tone", "Remove silence Bus Tone"):
            cell = action(name)
            do_action(cell, "Toggle")
            check(wait_for(lambda: has_state(action(name), pyatspi.STATE_CHECKED), 5),
                  f"{name} is checked by its Toggle")
            do_action(action(name), "Toggle")
            check(wait_for(lambda: not has_state(action(name), pyatspi.STATE_CHECKED), 5),
                  f"{name} is unchecked again")

        # The format window is modal: its press returns at once only over the bus.
        do_action(action("Format Bus Tone"), "Press")
        dialog = wait_for(lambda: next(
            (a for a in app if a is not None and a.getRoleName() == "dialog"), None), 10)
        if check(dialog is not None, "Format opens the format window"):
            cancel = find(dialog, "Cancel", "push button")
            if check(cancel is not None, "the format window has Cancel"):
                do_action(cancel, "Press")
            check(wait_for(lambda: not any(a is not None and a.getRoleName() == "dialog"
                                           for a in app), 10), "Cancel closes it")

        # ---- The same recording by keyboard alone ---------------------------------
        window_id = subprocess.run(["xdotool", "search", "--pid", str(earmark.process.pid),
                                    "--name", "^Earmark$"], capture_output=True,
                                   text=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=False)
        for _ in range(30):
            if has_state(tree, pyatspi.STATE_FOCUSED) or focused_cell(tree):
                break
            key(window_id, "Tab")
            time.sleep(0.1)
        check(wait_for(lambda: focused_cell(tree), 5), "Tab reaches the application list")

        columns = sum(1 for i in range(tree.childCount)
                      if tree.getChildAtIndex(i).getRoleName() == "table column header")

        def walk_to(name):
            """Up, Down, Left and Right until the focused cell is the one named."""
            target = action(name).getIndexInParent()
            for _ in range(20):
                cell = focused_cell(tree)
                if cell is None:
                    return False
                at = cell.getIndexInParent()
                if at == target:
                    return True
                if at // columns != target // columns:
                    key(window_id, "Down" if at < target else "Up")
                else:
                    key(window_id, "Right" if at < target else "Left")
                time.sleep(0.15)
            return False

        for step in ("Load Key Tone", "Record Key Tone"):
            if not check(walk_to(step), f"the keyboard reaches {step}"):
                return
            key(window_id, "space")
            if step == "Load Key Tone":
                check(wait_for(lambda: not has_state(action("Load Key Tone"), pyatspi.STATE_ENABLED), 15),
                      "Space on Load runs the application")
        check(wait_for(lambda: action("Pause Key Tone"), 15), "Space on Record records")
        time.sleep(3.0)
        key(window_id, "Right")  # Record -> Stop
        check(wait_for(lambda: focused_cell(tree).name == "Stop Key Tone", 5),
              "Right goes from Record to Stop (at %r)" % getattr(focused_cell(tree), "name", None))
        key(window_id, "space")
        check(wait_for(lambda: recorded_seconds(music, "Key Tone") > 2.0, 20),
              "Space on Stop finishes the keyboard's recording (over 2 s of it)")
    finally:
        earmark.stop()
        # The tone programs Load started: by the path of their own copies.
        for pid in os.listdir("/proc"):
            try:
                if pid.isdigit() and os.readlink(f"/proc/{pid}/exe") in (by_bus_exe, by_keys_exe):
                    os.kill(int(pid), signal.SIGTERM)
            except OSError:
                pass
        if failures:
            with open(os.path.join(root, "app.log")) as log:
                print("---- app log ----\n" + log.read()[-4000:])
        if not os.environ.get("EARMARK_A11Y_KEEP"):
            shutil.rmtree(root, ignore_errors=True)
        else:
            print("kept", root)


if __name__ == "__main__":
    # Without a display or the bindings there is nothing to test with (ctest: skipped).
    if pyatspi is None or not os.environ.get("DISPLAY"):
        print("skipped: needs pyatspi and an X display (scripts/with-services --display)")
        sys.exit(77)
    main(sys.argv[1], sys.argv[2])
    if failures:
        print(f"{len(failures)} failed")
        sys.exit(1)
    print("all passed")

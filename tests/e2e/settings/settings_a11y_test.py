#!/usr/bin/python3
"""The settings window of the real program, used as a desktop user's assistive tools use it:
through the accessibility tree (AT-SPI, read with pyatspi) and the keyboard, under the test rig.

  settings_a11y_test.py QUILLORY_EXECUTABLE

Needs the rig's X server, PulseAudio and accessibility bus; exits 77 (skipped) without them.
Every wait has a timeout that fails the test.
"""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SKIP = 77
APP_ID = "org.quillory.dictation"
READY = "[Quillory] Ready! Hotkeys active."
STARTED = "[Quillory] Recording started"
STOPPED = "[Quillory] Recording stopped"
SETTINGS_TITLE = "Quillory Settings"
START_TIMEOUT_S = 90  # a cold WebKit start under a loaded test run


class Failure(Exception):
    pass


def wait_until(what, check, timeout_s=20.0, interval_s=0.1):
    deadline = time.monotonic() + timeout_s
    last = None
    while time.monotonic() < deadline:
        try:
            last = check()
        except Exception as error:  # the tree changes under us while pages re-render
            last = error
            if isinstance(error, Failure):
                raise
        else:
            if last:
                return last
        time.sleep(interval_s)
    raise Failure(f"timed out waiting for {what} (last: {last!r})")


def accessibility_bus_ready():
    probe = subprocess.run(
        ["gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path", "/org/a11y/bus",
         "--method", "org.freedesktop.DBus.Properties.Get", "org.a11y.Status", "IsEnabled"],
        capture_output=True, text=True, timeout=10)
    return probe.returncode == 0 and "true" in probe.stdout


class Program:
    """The real executable in a scratch HOME, with its output in files."""

    def __init__(self, executable):
        self.executable = executable
        self.home = Path(tempfile.mkdtemp(prefix="quillory-a11y-"))
        self.runtime = self.home / "run"
        self.runtime.mkdir(mode=0o700)
        self.env = dict(os.environ)
        self.env.update(HOME=str(self.home), XDG_RUNTIME_DIR=str(self.runtime))
        for name in ("XDG_DATA_HOME", "XDG_CONFIG_HOME", "NO_AT_BRIDGE", "GTK_A11Y"):
            self.env.pop(name, None)
        self.out = self.home / "stdout.log"
        self.err = self.home / "stderr.log"
        self.process = None

    @property
    def config_path(self):
        return self.home / ".local" / "share" / APP_ID / "config.json"

    def start(self):
        with open(self.out, "wb") as out, open(self.err, "wb") as err:
            self.process = subprocess.Popen([self.executable], env=self.env, cwd=self.home, stdout=out, stderr=err)
        wait_until("the program to be ready", lambda: READY in self.stdout() or self.exited(), START_TIMEOUT_S)
        if self.exited():
            raise Failure(f"the program ended early: {self.stderr()}")

    def exited(self):
        return self.process.poll() is not None

    def stdout(self):
        return self.out.read_text(errors="replace") if self.out.exists() else ""

    def stderr(self):
        return self.err.read_text(errors="replace") if self.err.exists() else ""

    def second_instance(self):
        """A second start hands over to the running program, which shows its settings window."""
        done = subprocess.run([self.executable], env=self.env, cwd=self.home, capture_output=True, timeout=30)
        if done.returncode != 0:
            raise Failure(f"second instance failed: {done.stderr!r}")

    def config(self):
        return json.loads(self.config_path.read_text())

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        shutil.rmtree(self.home, ignore_errors=True)


class Tree:
    """Finds the program's accessible objects afresh on every look: pages rebuild their nodes."""

    def __init__(self, pyatspi, pid):
        self.pyatspi = pyatspi
        self.pid = pid

    def app(self):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.get_process_id() == self.pid:
                return app
        return None

    def window(self, title):
        app = self.app()
        if app is None:
            return None
        for window in app:
            if window is not None and window.name == title:
                return window
        return None

    def find(self, root, role, name, depth=0):
        if root is None or depth > 40:
            return None
        try:
            if root.getRoleName() == role and root.name == name:
                return root
            for i in range(root.childCount):
                found = self.find(root.getChildAtIndex(i), role, name, depth + 1)
                if found is not None:
                    return found
        except Exception:
            return None
        return None

    def wait(self, role, name, window=SETTINGS_TITLE, timeout_s=20.0):
        return wait_until(f"{role} {name!r} in {window!r}",
                          lambda: self.find(self.window(window), role, name), timeout_s)

    def act(self, node, wanted=("press", "click", "select", "activate", "jump")):
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        for i, name in enumerate(names):
            # WebKit leaves the one action of some roles (a page tab) unnamed.
            if name in wanted or (name == "" and len(names) == 1):
                if not action.doAction(i):
                    raise Failure(f"{node.getRoleName()} {node.name!r} refused {name}")
                return
        raise Failure(f"{node.getRoleName()} {node.name!r} has no usable action: {names}")

    def checked(self, node):
        return node.getState().contains(self.pyatspi.STATE_CHECKED)

    def focus(self, node):
        if not node.queryComponent().grabFocus():
            raise Failure(f"{node.getRoleName()} {node.name!r} did not take the focus")
        wait_until(f"focus on {node.name!r}", lambda: node.getState().contains(self.pyatspi.STATE_FOCUSED), 5)


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=20)


def focused_window_name():
    found = subprocess.run(["xdotool", "getwindowfocus", "getwindowname"], capture_output=True, text=True, timeout=20)
    return found.stdout.strip()


def focus_settings_window(pid):
    """Makes sure the settings window has the X keyboard focus, as a click on it would."""
    if focused_window_name() == SETTINGS_TITLE:
        return
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", f"^{SETTINGS_TITLE}$"],
                           capture_output=True, text=True, timeout=20)
    for window in found.stdout.split():
        subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=20)
        if focused_window_name() == SETTINGS_TITLE:
            return
    raise Failure(f"the settings window cannot take the keyboard focus (focus on {focused_window_name()!r})")


def run(executable):
    import pyatspi  # Debian's python3-pyatspi

    program = Program(executable)
    try:
        program.start()
        tree = Tree(pyatspi, program.process.pid)

        # The overlay pill is a named button whose accessibility press toggles a recording.
        pill = tree.wait("push button", "Click or press Ctrl+. to start dictation", window="Quillory")
        tree.act(pill)
        wait_until("a recording started from the pill", lambda: STARTED in program.stdout())
        pill = tree.wait("push button", "Recording — click or press hotkey to stop", window="Quillory")
        tree.act(pill)
        wait_until("the recording stopped from the pill", lambda: STOPPED in program.stdout())

        program.second_instance()

        # A first start of this version shows its release notes once, as a modal dialog that
        # hides the page behind it from the tree; "Got it" puts them away.
        tree.wait("dialog", "What's new in v0.1.15")
        tree.act(tree.wait("push button", "Got it"))
        wait_until("the What's-new dialog closed",
                   lambda: tree.find(tree.window(SETTINGS_TITLE), "dialog", "What's new in v0.1.15") is None)
        tree.wait("heading", "General")

        # General: the output target.
        clipboard = tree.wait("radio button", "Copy to clipboard")
        tree.act(clipboard)
        wait_until("output target saved", lambda: program.config()["output"]["target"] == "clipboard")
        wait_until("clipboard shown as chosen", lambda: tree.checked(tree.wait("radio button", "Copy to clipboard")))

        # Recording, audio tab: auto-stop after silence.
        tree.act(tree.wait("push button", "Recording"))
        tree.act(tree.wait("radio button", "After 3s silence"))
        wait_until("auto-stop saved",
                   lambda: program.config()["audio"]["auto_stop"] == {"kind": "after-silence", "silence_ms": 3000})

        # Hotkeys tab: add Ctrl+Shift+K in code mode through the dialog.
        tree.act(tree.wait("page tab", "Hotkeys"))
        tree.act(tree.wait("push button", "+ Add hotkey"))
        tree.wait("dialog", "Add hotkey")
        focus_settings_window(program.process.pid)
        name = tree.wait("entry", "Name")
        tree.focus(name)
        xdotool("type", "--delay", "40", "coder")
        typed = lambda: name.queryText().getText(0, -1)  # noqa: E731
        wait_until("the name typed", lambda: typed() == "coder", 5)
        capture = tree.wait("push button", "Key capture surface — click then press your shortcut or mouse button")
        tree.focus(capture)
        xdotool("key", "ctrl+shift+k")
        wait_until("the shortcut captured", lambda: not capture.getState().contains(pyatspi.STATE_FOCUSED), 5)
        tree.act(tree.wait("radio button", "Code"))
        tree.act(tree.wait("push button", "Save"))
        wait_until("the dialog closed", lambda: tree.find(tree.window(SETTINGS_TITLE), "dialog", "Add hotkey") is None)
        added = {"name": "coder", "binding": "Ctrl+Shift+K", "mode": "code"}
        wait_until("hotkey saved", lambda: added in program.config()["hotkeys"])

        # The new hotkey works at once, wherever the focus is.
        starts = program.stdout().count(STARTED)
        xdotool("key", "ctrl+shift+k")
        wait_until("a recording started by Ctrl+Shift+K", lambda: program.stdout().count(STARTED) == starts + 1)
        xdotool("key", "ctrl+shift+k")
        wait_until("the recording stopped", lambda: program.stdout().count(STOPPED) == starts + 1)
    except Failure:
        sys.stderr.write(f"--- program stdout\n{program.stdout()}\n--- program stderr\n{program.stderr()}\n")
        raise
    finally:
        program.stop()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY") or not os.environ.get("PULSE_SERVER"):
        print("skipped: needs the test rig (DISPLAY, PULSE_SERVER)")
        return SKIP
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        print("skipped: python3-pyatspi is not installed")
        return SKIP
    if not accessibility_bus_ready():
        print("skipped: no accessibility bus with accessibility on (the rig starts one)")
        return SKIP
    try:
        run(os.path.abspath(sys.argv[1]))
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print("passed: settings through the accessibility tree")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""What the real-program accessibility tests share: the program in a scratch HOME, its accessible
objects read through AT-SPI (Debian's python3-pyatspi), the keyboard through xdotool, the loopback
API peer, the What's-new dialog every first start of a version shows, and the rig guard (exit 77,
skipped, without the rig's X server, PulseAudio and accessibility bus).

Every wait has a timeout that fails the test.
"""

import contextlib
import importlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

SKIP = 77
APP_ID = "org.quillory.dictation"
READY = "[Quillory] Ready! Hotkeys active."
SETTINGS_TITLE = "Quillory Settings"
WHATS_NEW = "What's new in v0.1.15"
START_TIMEOUT_S = 90  # a cold WebKit start under a loaded test run
API_PEER = Path(__file__).resolve().parents[2] / "fixtures" / "api_peer" / "api_peer.py"
# Sanitizer builds run the program several times slower; their CTest set-up says by how much.
TIME_SCALE = float(os.environ.get("QUILLORY_TEST_TIME_SCALE", "1"))


class Failure(Exception):
    pass


def wait_until(what, check, timeout_s=20.0, interval_s=0.1):
    deadline = time.monotonic() + timeout_s * TIME_SCALE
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


def terminate(process, timeout_s=10):
    """Asks a process to end, as a log-out would, and kills it if it does not."""
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=timeout_s)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait(timeout=10)


class Program:
    """The real executable in a scratch HOME, with its output in files."""

    def __init__(self, executable):
        self.executable = executable
        self.args = []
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
            self.process = subprocess.Popen([self.executable, *self.args], env=self.env, cwd=self.home,
                                            stdout=out, stderr=err)
        wait_until("the program to be ready", lambda: READY in self.stdout() or self.exited(), START_TIMEOUT_S)
        if self.exited():
            raise Failure(f"the program ended early: {self.stderr()}")

    def exited(self):
        return self.process.poll() is not None

    def stdout(self):
        return self.out.read_text(errors="replace") if self.out.exists() else ""

    def stderr(self):
        return self.err.read_text(errors="replace") if self.err.exists() else ""

    def report(self, label="program"):
        """Its output, for a failure message."""
        return f"--- {label} stdout\n{self.stdout()}\n--- {label} stderr\n{self.stderr()}\n"

    def second_instance(self):
        """A second start hands over to the running program, which shows its settings window."""
        done = subprocess.run([self.executable], env=self.env, cwd=self.home, capture_output=True, timeout=30)
        if done.returncode != 0:
            raise Failure(f"second instance failed: {done.stderr!r}")

    def config(self):
        return json.loads(self.config_path.read_text())

    def stop(self, keep_home=False):
        if self.process and self.process.poll() is None:
            terminate(self.process)
        if not keep_home:
            shutil.rmtree(self.home, ignore_errors=True)


@contextlib.contextmanager
def reported(program, label="program", what=None):
    """Runs the body with `program`, which is stopped at the end; a failure in it gives the
    program's output first, and its message starts with `what` when given."""
    try:
        yield program
    except (Failure, subprocess.SubprocessError) as failure:
        sys.stderr.write(program.report(label))
        raise Failure(f"{what}: {failure}" if what else str(failure)) from failure
    finally:
        program.stop()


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

    def texts(self, title=SETTINGS_TITLE):
        """Every name and text of a window's accessible objects."""
        texts = []

        def walk(node, depth=0):
            if node is None or depth > 40:
                return
            try:
                texts.append(node.name or "")
                try:
                    texts.append(node.queryText().getText(0, -1))
                except NotImplementedError:
                    pass
                for i in range(node.childCount):
                    walk(node.getChildAtIndex(i), depth + 1)
            except Exception:
                return

        walk(self.window(title))
        return texts

    def wait_text(self, text, timeout_s=20.0):
        # Text drawn upper-case by style (the pills) reaches the tree upper-case.
        wanted = text.casefold()
        wait_until(f"the text {text!r}", lambda: any(wanted in t.casefold() for t in self.texts()), timeout_s, 0.3)


def rig_config(**changes):
    """A whole config.json for a settings test's start (hotkey Ctrl+., the microphone not kept warm,
    no sync key); `changes` replace top-level members."""
    config = {
        "version": 1,
        "audio": {"input_device": None, "auto_stop": {"kind": "manual"}, "warm_on_startup": False},
        "hotkeys": [{"name": "primary", "binding": "Ctrl+.", "mode": "normal"}],
        "overlay": {"avatar_path": None, "recording_color": "#fbbf24", "done_color": "#16a34a",
                    "error_color": "#dc2626", "size": "medium", "visibility": {"kind": "always-visible"},
                    "hide_on_fullscreen": False, "glow_enabled": True, "positions": {}},
        "macros": [],
        "dictionary": [],
        "post_processing": {"auto_capitalize": True, "punctuation_words": False, "code_mode_lowercase": True},
        "output": {"target": "type-at-cursor"},
        "model": "base.en",
        "transcription_language": None,
        "translate_to_english": False,
        "machine_id": "5f0c9b1e-7a43-4c2e-9d61-2b8e4f3a1c07",
        "machine_name": "rig",
        "sync_key": None,
        "sync_salt_b64": None,
        "sync_version": 0,
        "sync_last_push_at": None,
        "sync_last_pull_at": None,
        "telemetry_opt_in": False,
    }
    config.update(changes)
    return config


def show_settings(program, tree):
    """A second start shows the settings window; its release notes are put away first."""
    program.second_instance()
    # A first start of this version shows its release notes once, as a modal dialog that hides the
    # page behind it from the tree and would take the focus from its fields; "Got it" puts them away.
    tree.wait("dialog", WHATS_NEW)
    tree.act(tree.wait("push button", "Got it"))
    wait_until("the What's-new dialog closed", lambda: tree.find(tree.window(SETTINGS_TITLE), "dialog", WHATS_NEW) is None)
    tree.wait("heading", "General")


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


class ApiPeer:
    """The loopback API peer (tests/fixtures/api_peer) over plain HTTP, serving `files` under /files/."""

    def __init__(self, script=API_PEER, files=None):
        command = [sys.executable, str(script), "--no-tls"]
        if files is not None:
            command += ["--files", str(files)]
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = wait_until("the API peer to listen", self.process.stdout.readline, 30)
        self.port = json.loads(line)["http_port"]
        self.base = f"http://127.0.0.1:{self.port}"

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=10) as answer:
            return json.loads(answer.read())

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


def rig_main(doc, run, passed, arg_count=1, modules=()):
    """The command line of a test: `run` with the test's arguments (paths made absolute) once the rig
    and the Python `modules` it needs besides pyatspi are there; exits 77 (skipped) without them."""
    if len(sys.argv) != arg_count + 1:
        print(doc, file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY") or not os.environ.get("PULSE_SERVER"):
        print("skipped: needs the test rig (DISPLAY, PULSE_SERVER)")
        return SKIP
    for module in ("pyatspi", *modules):
        try:
            importlib.import_module(module)
        except ImportError:
            print(f"skipped: the Python module {module} is not installed")
            return SKIP
    if not accessibility_bus_ready():
        print("skipped: no accessibility bus with accessibility on (the rig starts one)")
        return SKIP
    try:
        run(*(os.path.abspath(arg) for arg in sys.argv[1:]))
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    print(f"passed: {passed}")
    return 0

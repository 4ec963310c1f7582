#!/usr/bin/python3
"""What a new user meets in the real program's settings window, used through the accessibility tree
(AT-SPI, read with pyatspi) and the keyboard under the test rig:
- Space on "Launch on system startup" turns it on and the focus stays on the switch; Tab moves on;
- the output choice is one Tab stop: Tab then Space from "Type at cursor" changes nothing, the
  right arrow chooses the clipboard;
- Ctrl+Shift+1 recorded in the hotkey dialog is shown and saved as Ctrl+Shift+1, and pressing it
  then starts a recording; the program's Ctrl+. pressed in the open dialog after the capture
  starts none;
- a model download without a network says what happened, with the models folder and Retry, not
  the raw error; a model file copied into the folder shows up once the window gets the focus back.

  settings_first_use_a11y_test.py QUILLORY_EXECUTABLE RECEIVER_EXECUTABLE SPEECH_MODEL

Needs the rig's X server, PulseAudio and accessibility bus; exits 77 (skipped) without them.
Every wait has a timeout that fails the test.
"""

import json
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from a11y_rig import (  # noqa: E402
    SETTINGS_TITLE, Failure, Program, Tree, focus_settings_window, rig_config, rig_main, show_settings, wait_until,
    xdotool)

STARTED = "[Quillory] Recording started"
STOPPED = "[Quillory] Recording stopped"
SUSPENDED = "[Quillory] hotkeys suspended while a shortcut is recorded"
RESTORED = "[Quillory] hotkeys restored"
CAPTURE = "Key capture surface — click then press your shortcut or mouse button"
OFFLINE = "Couldn't reach the download server. This computer seems to be offline, or the server can't be found."


def focused(tree, pyatspi):
    """The (role, name) of the innermost focused accessible object of the settings window (the
    document itself may say it is focused too), or None."""
    found = []

    def walk(node, depth=0):
        if node is None or depth > 40:
            return
        try:
            if node.getState().contains(pyatspi.STATE_FOCUSED) and node.getRoleName() not in ("frame", "window"):
                found.append((node.getRoleName(), node.name))
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            return

    walk(tree.window(SETTINGS_TITLE))
    return found[-1] if found else None


def is_on(pyatspi, switch):
    state = switch.getState()
    return state.contains(pyatspi.STATE_CHECKED) or state.contains(pyatspi.STATE_PRESSED)


SWITCH_ROLES = ("switch", "toggle button", "check box")  # how WebKitGTK versions expose role="switch"


def find_switch(tree, name):
    return wait_until(f"the switch {name!r}", lambda: next(
        (found for role in SWITCH_ROLES if (found := tree.find(tree.window(SETTINGS_TITLE), role, name)) is not None),
        None), 20)


class Receiver:
    """Another window, which takes the keyboard focus from the settings window."""

    def __init__(self, executable, out):
        self.process = subprocess.Popen([executable, str(out)], stdout=subprocess.PIPE, text=True)
        line = wait_until("the receiver to take the focus", self.process.stdout.readline, 20)
        if not line.startswith("ready"):
            raise Failure(f"receiver said {line!r}")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


def run(executable, receiver_executable, speech_model):
    import pyatspi  # Debian's python3-pyatspi

    program = Program(executable)
    # A name that never resolves: downloads fail as they do without a network.
    program.env["QUILLORY_MODEL_BASE"] = "https://models.invalid/"
    program.config_path.parent.mkdir(parents=True)
    program.config_path.write_text(json.dumps(rig_config()))
    receiver = None
    try:
        program.start()
        tree = Tree(pyatspi, program.process.pid)
        show_settings(program, tree)
        focus_settings_window(program.process.pid)

        # Launch on system startup: Space turns it on, and the keyboard stays where it was.
        switch = find_switch(tree, "Launch on system startup")
        on_switch = (switch.getRoleName(), "Launch on system startup")
        tree.focus(switch)
        xdotool("key", "space")
        wait_until("the switch on", lambda: is_on(pyatspi, switch), 10)
        autostart = program.home / ".config" / "autostart"
        wait_until("the autostart entry written", lambda: autostart.exists() and any(autostart.iterdir()), 10)
        wait_until("the focus kept on the switch",
                   lambda: focused(tree, pyatspi) == on_switch, 10)
        xdotool("key", "Tab")
        wait_until("Tab moving the focus on",
                   lambda: focused(tree, pyatspi) not in (None, on_switch), 10)

        # The output choice: one Tab stop, arrows move the choice. Tab then Space leaves it alone
        # (the Space lands on the start-up switch after it, which turns off again).
        typing = tree.wait("radio button", "Type at cursor")
        tree.focus(typing)
        xdotool("key", "Tab")
        wait_until("Tab leaving the group", lambda: focused(tree, pyatspi) not in (None, ("radio button", "Type at cursor"))
                   and focused(tree, pyatspi)[0] != "radio button", 10)
        xdotool("key", "space")
        wait_until("the Space landing on the switch", lambda: not is_on(pyatspi, switch), 10)
        if program.config()["output"]["target"] != "type-at-cursor":
            raise Failure(f"Tab then Space changed the output to {program.config()['output']['target']!r}")
        tree.focus(typing)
        xdotool("key", "Right")
        wait_until("the right arrow choosing the clipboard", lambda: program.config()["output"]["target"] == "clipboard",
                   10)
        wait_until("the focus on the chosen option", lambda: focused(tree, pyatspi) == ("radio button", "Copy to clipboard"),
                   10)

        # Ctrl+Shift+1 recorded, saved as it is shown, and working.
        tree.act(tree.wait("push button", "Recording"))
        tree.act(tree.wait("page tab", "Hotkeys"))
        tree.act(tree.wait("push button", "+ Add hotkey"))
        tree.wait("dialog", "Add hotkey")
        wait_until("hotkeys suspended while the dialog is open", lambda: SUSPENDED in program.stdout(), 10)
        focus_settings_window(program.process.pid)
        name = tree.wait("entry", "Name")
        tree.focus(name)
        xdotool("type", "--delay", "40", "one")
        wait_until("the name typed", lambda: name.queryText().getText(0, -1) == "one", 5)
        capture = tree.wait("push button", CAPTURE)
        tree.focus(capture)
        xdotool("key", "ctrl+shift+1")
        # The surface is described by the recorded keys and its state.
        wait_until("the shortcut shown by its key", lambda: (capture.description or "").startswith("Ctrl+Shift+1 "), 10)
        wait_until("the surface letting go", lambda: not capture.getState().contains(pyatspi.STATE_FOCUSED), 10)
        # The program's own hotkey pressed in the dialog now: no recording behind it. Save comes
        # after it on the same keyboard, so a recording it started would show before the save.
        xdotool("key", "ctrl+period")
        save = tree.wait("push button", "Save")
        if not save.getState().contains(pyatspi.STATE_SENSITIVE):
            raise Failure("Save is refused for Ctrl+Shift+1")
        tree.act(save)
        wait_until("the hotkey saved", lambda: {"name": "one", "binding": "Ctrl+Shift+1", "mode": "normal"}
                   in program.config()["hotkeys"], 10)
        wait_until("the dialog closed", lambda: tree.find(tree.window(SETTINGS_TITLE), "dialog", "Add hotkey") is None)
        wait_until("hotkeys restored after the dialog", lambda: RESTORED in program.stdout(), 10)
        if STARTED in program.stdout():
            raise Failure("Ctrl+. pressed in the open dialog started a recording")
        if program.stdout().count(RESTORED) != 1 or program.stdout().count(SUSPENDED) != 1:
            raise Failure("the hotkeys came back while the dialog was open")
        xdotool("key", "ctrl+shift+1")
        wait_until("Ctrl+Shift+1 starting a recording", lambda: STARTED in program.stdout(), 10)
        xdotool("key", "ctrl+shift+1")
        wait_until("and stopping it", lambda: STOPPED in program.stdout(), 10)

        # Models without a network: the onboarding's words and the folder, never the raw error.
        tree.act(tree.wait("push button", "Transcription"))
        tree.act(tree.wait("push button", "Download base.en"))
        tree.wait_text(OFFLINE, 30)
        texts = " ".join(tree.texts())
        folder = program.home / ".local" / "share" / "org.quillory.dictation" / "models"
        for wanted in ("Check your internet connection, then press Retry.", "ggml-base.en.bin", str(folder)):
            if wanted not in texts:
                raise Failure(f"{wanted!r} not shown")
        if "Dns Failed" in texts or "models.invalid" in texts:
            raise Failure("the raw error is shown")
        tree.wait("push button", "Copy path")
        tree.wait("push button", "Retry")

        # The file copied into the folder by hand, while another window has the focus; back in
        # the settings window, the model is there to be loaded.
        receiver = Receiver(receiver_executable, program.home / "received.txt")
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(speech_model, folder / "ggml-base.en.bin")
        if tree.find(tree.window(SETTINGS_TITLE), "push button", "Reload base.en") is not None:
            raise Failure("the list was read again before the window got the focus")
        focus_settings_window(program.process.pid)
        tree.wait("push button", "Reload base.en", timeout_s=10)
    except Failure:
        sys.stderr.write(program.report())
        raise
    finally:
        if receiver is not None:
            receiver.stop()
        program.stop()


if __name__ == "__main__":
    sys.exit(rig_main(__doc__, run, "a new user's settings: keyboard, a shifted-digit hotkey, models offline",
                      arg_count=3))

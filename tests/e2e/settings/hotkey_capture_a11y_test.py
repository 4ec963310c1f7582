#!/usr/bin/python3
"""Recording a shortcut in the real program's settings window, through the accessibility tree
(AT-SPI, read with pyatspi) and the keyboard, under the test rig:
- a config.json whose hotkey is a bare Enter registers nothing for it, says why on standard error
  and in the Hotkeys tab, and Enter stays an ordinary key;
- Enter pressed in the capture surface is shown with the reason and cannot be saved;
- the active hotkey (Ctrl+.) pressed in the capture surface is recorded there and starts no
  recording; the hotkeys stay let go while the dialog is open and work again once it is closed.

  hotkey_capture_a11y_test.py QUILLORY_EXECUTABLE

Needs the rig's X server, PulseAudio and accessibility bus; exits 77 (skipped) without them.
Every wait has a timeout that fails the test.
"""

import json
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
REASON = "Add Ctrl, Alt or Super: a key without them would stop working in every other app."
CAPTURE = "Key capture surface — click then press your shortcut or mouse button"

CONFIG = rig_config(hotkeys=[{"name": "primary", "binding": "Ctrl+.", "mode": "normal"},
                             {"name": "bare", "binding": "Enter", "mode": "normal"}])


def shows_binding(tree, capture, binding):
    """The capture surface describes the recorded keys (a key-combination image named after them)."""
    description = capture.description or ""
    return binding in description.split() or tree.find(tree.window(SETTINGS_TITLE), "image", binding) is not None


def run(executable):
    import pyatspi  # Debian's python3-pyatspi

    program = Program(executable)
    program.config_path.parent.mkdir(parents=True)
    program.config_path.write_text(json.dumps(CONFIG))
    try:
        program.start()
        tree = Tree(pyatspi, program.process.pid)

        # The bare Enter of the hand-edited file: not registered, and the reason is given.
        refused = f"[Quillory] failed to register hotkey 'Enter': {REASON}"
        wait_until("the refusal on standard error", lambda: refused in program.stderr(), 10)
        if "[Quillory] registered hotkey: Enter" in program.stdout():
            raise Failure("the bare Enter was registered")
        if "[Quillory] registered hotkey: Ctrl+." not in program.stdout():
            raise Failure("Ctrl+. was not registered")

        show_settings(program, tree)
        tree.act(tree.wait("push button", "Recording"))
        tree.act(tree.wait("page tab", "Hotkeys"))
        tree.wait_text(f"\"Enter\" can't be a hotkey on its own. {REASON}")

        # Enter is still everybody's key: pressed here it starts nothing.
        focus_settings_window(program.process.pid)
        xdotool("key", "Return")
        xdotool("key", "ctrl+period")
        wait_until("Ctrl+. starts a recording", lambda: STARTED in program.stdout())
        xdotool("key", "ctrl+period")
        wait_until("Ctrl+. stops it", lambda: STOPPED in program.stdout())
        if program.stdout().count(STARTED) != 1:
            raise Failure("Enter started a recording")

        # Enter in the capture surface: shown with the reason, Save stays refused.
        tree.act(tree.wait("push button", "+ Add hotkey"))
        tree.wait("dialog", "Add hotkey")
        focus_settings_window(program.process.pid)
        name = tree.wait("entry", "Name")
        tree.focus(name)
        xdotool("type", "--delay", "40", "bare2")
        wait_until("the name typed", lambda: name.queryText().getText(0, -1) == "bare2", 5)
        wait_until("hotkeys suspended while the dialog is open", lambda: SUSPENDED in program.stdout(), 10)
        capture = tree.wait("push button", CAPTURE)
        tree.focus(capture)
        xdotool("key", "Return")
        wait_until("Enter recorded", lambda: shows_binding(tree, capture, "Enter"), 10)
        tree.wait_text(REASON)
        save = tree.wait("push button", "Save")
        if save.getState().contains(pyatspi.STATE_SENSITIVE):
            raise Failure("Save is offered for a bare Enter")

        # The active hotkey pressed in the capture surface is recorded there and starts nothing.
        starts = program.stdout().count(STARTED)
        tree.focus(capture)
        xdotool("key", "ctrl+period")
        wait_until("the shortcut captured", lambda: not capture.getState().contains(pyatspi.STATE_FOCUSED), 10)
        wait_until("Ctrl+. recorded", lambda: shows_binding(tree, capture, "Ctrl+."), 10)
        if program.stdout().count(STARTED) != starts:
            raise Failure("the hotkey pressed in the capture surface started a recording")
        if RESTORED in program.stdout():
            raise Failure("the hotkeys came back while the dialog was open")

        # Cancel; the hotkey works again everywhere.
        tree.act(tree.wait("push button", "Cancel"))
        wait_until("the dialog closed", lambda: tree.find(tree.window(SETTINGS_TITLE), "dialog", "Add hotkey") is None)
        wait_until("hotkeys restored", lambda: RESTORED in program.stdout(), 10)
        xdotool("key", "ctrl+period")
        wait_until("Ctrl+. starts a recording again", lambda: program.stdout().count(STARTED) == starts + 1)
        xdotool("key", "ctrl+period")
        wait_until("and stops it", lambda: program.stdout().count(STOPPED) == starts + 1)
        if [h["binding"] for h in program.config()["hotkeys"]] != ["Ctrl+.", "Enter"]:
            raise Failure(f"hotkeys changed: {program.config()['hotkeys']}")
    except Failure:
        sys.stderr.write(program.report())
        raise
    finally:
        program.stop()


if __name__ == "__main__":
    sys.exit(rig_main(__doc__, run, "shortcut capture through the accessibility tree"))

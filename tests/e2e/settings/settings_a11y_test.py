#!/usr/bin/python3
"""The settings window of the real program, used as a desktop user's assistive tools use it:
through the accessibility tree (AT-SPI, read with pyatspi) and the keyboard, under the test rig.

  settings_a11y_test.py QUILLORY_EXECUTABLE

Needs the rig's X server, PulseAudio and accessibility bus; exits 77 (skipped) without them.
Every wait has a timeout that fails the test.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from a11y_rig import (  # noqa: E402
    SETTINGS_TITLE, Failure, Program, Tree, focus_settings_window, rig_main, show_settings, wait_until, xdotool)

STARTED = "[Quillory] Recording started"
STOPPED = "[Quillory] Recording stopped"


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

        show_settings(program, tree)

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
        sys.stderr.write(program.report())
        raise
    finally:
        program.stop()


if __name__ == "__main__":
    sys.exit(rig_main(__doc__, run, "settings through the accessibility tree"))

#!/usr/bin/python3
"""The overlay pill at its default place never takes a click meant for our own buttons: on a
1366x768 screen with a window manager, the pill's default place (bottom centre) lies on the
buttons of the hotkey dialog and of the feedback dialog of the settings window. A pointer click on
each of those buttons reaches the button (its effect happens) and starts no recording. (A click on
the pill where nothing of ours covers it toggles a recording: the Pill tests of
dictation_e2e_test.cpp.)

  pill_over_buttons_a11y_test.py QUILLORY_EXECUTABLE API_PEER

Run in a rig of its own (tests/e2e/dictation/CMakeLists.txt): 1366x768, openbox. Exits 77
(skipped) without the rig. Every wait has a timeout that fails the test.
"""

import json
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "settings"))

from a11y_rig import (  # noqa: E402
    SETTINGS_TITLE, ApiPeer, Failure, Program, Tree, focus_settings_window, rig_config, show_settings, wait_until,
    xdotool)

STARTED = "[Quillory] Recording started"
OVERLAY_TITLE = "Quillory"
CAPTURE = "Key capture surface — click then press your shortcut or mouse button"


def extents(pyatspi, node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def overlaps(a, b):
    return a[0] < b[0] + b[2] and b[0] < a[0] + a[2] and a[1] < b[1] + b[3] and b[1] < a[1] + a[3]


def pill(tree):
    window = tree.window(OVERLAY_TITLE)
    found = []

    def walk(node, depth=0):
        if node is None or depth > 40:
            return
        try:
            if node.getRoleName() == "push button" and "dictation" in (node.name or ""):
                found.append(node)
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            return

    walk(window)
    return found[0] if found else None


def open_section(tree, name):
    """The settings section `name`, whichever way the window's width lays its list out."""
    window = lambda: tree.window(SETTINGS_TITLE)  # noqa: E731
    tree.act(wait_until(f"the section {name!r}", lambda: tree.find(window(), "page tab", name)
                        or tree.find(window(), "push button", name), 20))


def click(pyatspi, node, pill_box, covered):
    """Clicks `node` with the pointer where the pill's place lies on it (its middle when it does not),
    then moves the pointer away."""
    x, y, width, height = extents(pyatspi, node)
    target = (x + width // 2, y + height // 2)
    if overlaps((x, y, width, height), pill_box):
        covered.append(node.name)
        left, top = max(x, pill_box[0]), max(y, pill_box[1])
        right, bottom = min(x + width, pill_box[0] + pill_box[2]), min(y + height, pill_box[1] + pill_box[3])
        target = ((left + right) // 2, (top + bottom) // 2)
    xdotool("mousemove", str(target[0]), str(target[1]), "click", "1")
    xdotool("mousemove", "0", "0")


def run(executable, api_peer):
    import pyatspi  # Debian's python3-pyatspi

    peer = ApiPeer(Path(api_peer))
    program = Program(executable)
    program.env.update(QUILLORY_API_BASE=peer.base)
    program.config_path.parent.mkdir(parents=True)
    program.config_path.write_text(json.dumps(rig_config()))
    covered = []
    try:
        program.start()
        tree = Tree(pyatspi, program.process.pid)
        show_settings(program, tree)
        the_pill = wait_until("the overlay pill", lambda: pill(tree), 20)
        pill_box = extents(pyatspi, the_pill)
        focus_settings_window(program.process.pid)

        # The hotkey dialog: Cancel, then Save with a captured shortcut.
        open_section(tree, "Recording")
        open_section(tree, "Hotkeys")
        for button in ("Cancel", "Save"):
            tree.act(tree.wait("push button", "+ Add hotkey"))
            tree.wait("dialog", "Add hotkey")
            focus_settings_window(program.process.pid)
            if button == "Save":
                name = tree.wait("entry", "Name")
                tree.focus(name)
                xdotool("type", "--delay", "40", "coder")
                wait_until("the name typed", lambda: name.queryText().getText(0, -1) == "coder", 5)
                capture = tree.wait("push button", CAPTURE)
                tree.focus(capture)
                xdotool("key", "ctrl+shift+k")
                wait_until("the shortcut captured", lambda: not capture.getState().contains(pyatspi.STATE_FOCUSED), 5)
            click(pyatspi, tree.wait("push button", button), pill_box, covered)
            wait_until(f"the dialog closed by {button}",
                       lambda: tree.find(tree.window(SETTINGS_TITLE), "dialog", "Add hotkey") is None, 10)
        added = {"name": "coder", "binding": "Ctrl+Shift+K", "mode": "normal"}
        wait_until("the hotkey saved", lambda: added in program.config()["hotkeys"], 10)

        # The feedback dialog: opened and sent with the pointer.
        open_section(tree, "About")
        click(pyatspi, tree.wait("push button", "Send feedback"), pill_box, covered)
        dialog = tree.wait("dialog", "Send feedback")
        focus_settings_window(program.process.pid)
        entry = tree.wait("entry", "Your feedback")
        tree.focus(entry)
        xdotool("type", "--delay", "30", "The pill sits aside.")
        wait_until("the feedback typed", lambda: entry.queryText().characterCount >= 20, 10)
        send = wait_until("the dialog's send button", lambda: tree.find(dialog, "push button", "Send feedback"), 10)
        click(pyatspi, send, pill_box, covered)
        tree.wait_text("Thanks — sent.", 30)
        got = wait_until("the feedback at the peer", lambda: peer.get("/__feedback"), 10)
        if len(got) != 1 or got[0]["body"] != "The pill sits aside.":
            raise Failure(f"feedback received: {got!r}")

        if STARTED in program.stdout():
            raise Failure("a click meant for a button started a recording")
        print(f"buttons that lay on the pill's place: {covered}")

        if not covered:
            raise Failure("no button lay on the pill's place: the test shows nothing at this screen size")
    except Failure:
        sys.stderr.write(program.report())
        raise
    finally:
        program.stop()
        peer.stop()


if __name__ == "__main__":
    from a11y_rig import rig_main
    sys.exit(rig_main(__doc__, run, "clicks on our buttons reach them, never the pill", arg_count=2))

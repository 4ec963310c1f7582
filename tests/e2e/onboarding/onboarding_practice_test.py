#!/usr/bin/python3
"""The practice dictation of a new user's first start typed into the onboarding window itself,
walked through the way assistive tools use it (AT-SPI, read with pyatspi) under the test rig, with
the speech model already in the models folder: the exercises' dictation (Ctrl+. and espeak-ng
speech in the rig's microphone) lands in the practice field and the step stays; a second
dictation started with the keyboard on Continue lands there too and moves nothing.

  onboarding_practice_test.py QUILLORY SCRIPTED_MODEL

Needs the rig's X server, PulseAudio and accessibility bus; exits 77 (skipped) without them.
Every wait has a timeout that fails the test.
"""

import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "settings"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from a11y_rig import Failure, Program, Tree, focused_window_name, rig_main, wait_until, xdotool  # noqa: E402
from onboarding_first_run_test import (  # noqa: E402
    ONBOARDING, SENTENCE, SPEECH, page_text, sensitive, showing, speak)

PRACTICE = "Practice field"


def focus_onboarding_window(pid):
    """Gives the onboarding window the X keyboard focus, as a click on it would."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name", f"^{ONBOARDING}$"],
                           capture_output=True, text=True, timeout=20).stdout.split()
    if not found:
        raise Failure("no onboarding window to focus")
    for window in found:
        subprocess.run(["xdotool", "windowfocus", "--sync", window], timeout=20)


def dictate(program):
    """One dictation with Ctrl+., the onboarding window holding the keyboard while it is typed
    (with a window manager the overlay shown for the recording may take the focus; the user
    would click back into the window)."""
    starts = program.stdout().count("[Quillory] Recording started")
    xdotool("key", "ctrl+period")
    wait_until("the recording to start", lambda: program.stdout().count("[Quillory] Recording started") > starts)
    speak(SPEECH, program.home)
    if focused_window_name() != ONBOARDING:
        focus_onboarding_window(program.process.pid)
    xdotool("key", "ctrl+period")


def run(executable, model):
    import pyatspi  # Debian's python3-pyatspi

    program = Program(executable)
    program.env["QUILLORY_MODEL_BASE"] = "https://models.invalid/"
    folder = program.home / ".local" / "share" / "org.quillory.dictation" / "models"
    folder.mkdir(parents=True)
    shutil.copyfile(model, folder / "ggml-base.en.bin")
    tree = None
    try:
        program.start()
        tree = Tree(pyatspi, program.process.pid)
        wait_until("onboarding shown on the first start", lambda: showing(tree, pyatspi, ONBOARDING), 30)
        tree.act(tree.wait("push button", "Continue", window=ONBOARDING))
        tree.wait("heading", "Pick your language.", window=ONBOARDING)
        tree.act(tree.wait("push button", "Continue", window=ONBOARDING))
        tree.wait("heading", "Speech engine.", window=ONBOARDING)
        # The model in the folder was loaded at start-up already.
        tree.wait("status bar", "Model status: Ready", window=ONBOARDING, timeout_s=60)
        wait_until("Continue enabled", lambda: sensitive(tree, pyatspi, "Continue"), 30)
        tree.act(tree.wait("push button", "Continue", window=ONBOARDING))
        tree.act(tree.wait("push button", "Activate Quillory", window=ONBOARDING))
        tree.wait("heading", "Try it now", window=ONBOARDING)

        # The user stays in the onboarding window: the practice field holds the keyboard.
        focus_onboarding_window(program.process.pid)
        # A multi-line field: an entry or a text, by WebKitGTK version.
        field = wait_until("the practice field", lambda: tree.find(tree.window(ONBOARDING), "entry", PRACTICE)
                           or tree.find(tree.window(ONBOARDING), "text", PRACTICE), 20)
        wait_until("the practice field focused", lambda: field.getState().contains(pyatspi.STATE_FOCUSED), 10)
        dictate(program)
        text = lambda: field.queryText().getText(0, -1)  # noqa: E731
        try:
            wait_until("the exercises' dictation typed into the practice field", lambda: SENTENCE in text(), 60)
        except Failure as failure:
            raise Failure(f"{failure}; the keyboard focus is on {focused_window_name()!r}") from None
        wait_until("Continue enabled after the exercises", lambda: sensitive(tree, pyatspi, "Continue"), 20)
        if tree.find(tree.window(ONBOARDING), "heading", "Try it now") is None:
            raise Failure("the practice dictation moved the onboarding on")

        # Once more, with the keyboard on Continue when the recording starts.
        tree.focus(tree.wait("push button", "Continue", window=ONBOARDING))
        dictate(program)
        wait_until("the second dictation typed into the practice field", lambda: text().count(SENTENCE) == 2, 120)
        if tree.find(tree.window(ONBOARDING), "heading", "Try it now") is None:
            raise Failure("a dictation with Continue focused moved the onboarding on")
    except Failure:
        try:
            sys.stderr.write(f"--- onboarding page\n{page_text(tree)}\n")
        except Exception:
            pass
        sys.stderr.write(program.report())
        raise
    finally:
        program.stop()


if __name__ == "__main__":
    sys.exit(rig_main(__doc__, run, "a practice dictation typed into the onboarding window moves nothing", arg_count=2))

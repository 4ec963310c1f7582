#!/usr/bin/python3
""""Replay onboarding" after the user changed the primary hotkey, on a machine without a speech
model and without a network, walked through the onboarding window the way assistive tools use it
(AT-SPI, read with pyatspi) under the test rig: the exercises name and detect the configured
hotkey (Ctrl+Alt+D, not the default Ctrl+.), say that no speech model is loaded, and lead back to
the model step.

  onboarding_replay_test.py QUILLORY

Needs the rig's X server, PulseAudio and accessibility bus; exits 77 (skipped) without them.
Every wait has a timeout that fails the test.
"""

import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "settings"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from a11y_rig import Failure, Program, Tree, rig_config, rig_main, show_settings, wait_until, xdotool  # noqa: E402
from onboarding_first_run_test import ONBOARDING, page_text, sensitive, showing  # noqa: E402

HOTKEY = "Ctrl+Alt+D"
NO_MODEL = "No speech model is loaded"


def run(executable):
    import pyatspi  # Debian's python3-pyatspi

    program = Program(executable)
    # A name that never resolves: the model download fails as it does without a network.
    program.env["QUILLORY_MODEL_BASE"] = "https://models.invalid/"
    program.config_path.parent.mkdir(parents=True)
    program.config_path.write_text(json.dumps(rig_config(
        hotkeys=[{"name": "primary", "binding": HOTKEY, "mode": "normal"}])))
    tree = None
    try:
        program.start()
        tree = Tree(pyatspi, program.process.pid)
        show_settings(program, tree)
        tree.act(tree.wait("push button", "Replay onboarding tutorial"))
        wait_until("onboarding shown", lambda: showing(tree, pyatspi, ONBOARDING), 30)

        # The replay loads the page afresh: a Continue pressed on the page it replaces is lost, so
        # press it until the language step shows.
        def on_to_language():
            window = tree.window(ONBOARDING)
            if tree.find(window, "heading", "Pick your language.") is not None:
                return True
            button = tree.find(window, "push button", "Continue")
            if button is not None and tree.find(window, "heading", "Talk to your computer.") is not None:
                tree.act(button)
            return False
        wait_until("the language step after Continue", on_to_language, 30, interval_s=2.0)
        tree.act(tree.wait("push button", "Continue", window=ONBOARDING))
        tree.wait("heading", "Speech engine.", window=ONBOARDING)
        # The download fails at once; the held error frees Continue.
        wait_until("Continue enabled after the failed download", lambda: sensitive(tree, pyatspi, "Continue"), 60)
        tree.act(tree.wait("push button", "Continue", window=ONBOARDING))
        tree.act(tree.wait("push button", "Activate Quillory", window=ONBOARDING))
        tree.wait("heading", "Try it now", window=ONBOARDING)

        texts = lambda: " ".join(tree.texts(ONBOARDING))  # noqa: E731
        tree.wait("image", HOTKEY, window=ONBOARDING)
        wait_until("the no-model notice", lambda: NO_MODEL in texts(), 20)
        if "ggml-base.en.bin" not in texts():
            raise Failure("the model file to put into the folder is not named")
        if tree.find(tree.window(ONBOARDING), "image", "Ctrl+.") is not None or "Ctrl+." in texts():
            raise Failure("the default hotkey is shown instead of the configured one")
        if tree.find(tree.window(ONBOARDING), "push button", "Skip") is None:
            raise Failure("Skip is gone")

        xdotool("key", "ctrl+alt+d")
        wait_until("the configured hotkey detected", lambda: "DETECTED" in texts().upper(), 20)
        wait_until("the recording started", lambda: "[Quillory] Recording started" in program.stdout())
        xdotool("key", "ctrl+alt+d")
        wait_until("the recording stopped", lambda: "[Quillory] Recording stopped" in program.stdout())

        tree.act(tree.wait("push button", "Back to the model step", window=ONBOARDING))
        tree.wait("heading", "Speech engine.", window=ONBOARDING)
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
    sys.exit(rig_main(__doc__, run, "a replay names the configured hotkey and says no model is loaded"))

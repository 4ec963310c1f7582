#!/usr/bin/python3
"""A new user's first start with no network, walked through the onboarding window the way
assistive tools use it (AT-SPI, read with pyatspi), under the test rig: the model step says what
happened and what to do and shows the models folder; the model file put there by hand and
Refresh load it; then "Say a few words" completes with ordinary espeak-ng speech (words with the
pauses between them) in the rig's microphone.

  onboarding_offline_test.py QUILLORY SCRIPTED_MODEL

Needs the rig's X server, PulseAudio and accessibility bus; exits 77 (skipped) without them.
Every wait has a timeout that fails the test.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "settings"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
from a11y_rig import Failure, Program, Tree, rig_main, wait_until, xdotool  # noqa: E402
from onboarding_first_run_test import ONBOARDING, LOADED, page_text, sensitive, showing  # noqa: E402

OFFLINE = "Couldn't reach the download server. This computer seems to be offline, or the server can't be found."
# Ordinary speech: stops, short words and the pauses between them, at a normal pace.
SPEECH = "Please send the report to Anna by Friday. Thank you for the help, and see you next week."


def speak(text, scratch):
    wav = scratch / "speech.wav"
    subprocess.run(["espeak-ng", "-s", "165", "-w", str(wav), text], check=True, timeout=30)
    subprocess.run(["paplay", "-d", os.environ.get("QUILLORY_RIG_SINK", "rig_speaker"), str(wav)],
                   check=True, timeout=60)


def run(executable, model):
    import pyatspi  # Debian's python3-pyatspi

    program = Program(executable)
    # A name that never resolves: the download fails as it does without a network.
    program.env["QUILLORY_MODEL_BASE"] = "https://models.invalid/"
    tree = None
    try:
        program.start()
        tree = Tree(pyatspi, program.process.pid)
        wait_until("onboarding shown on the first start", lambda: showing(tree, pyatspi, ONBOARDING), 30)
        tree.wait("heading", "Talk to your computer.", window=ONBOARDING)
        tree.act(tree.wait("push button", "Continue", window=ONBOARDING))
        tree.act(tree.wait("radio button", "English", window=ONBOARDING))
        tree.act(tree.wait("push button", "Continue", window=ONBOARDING))

        tree.wait("heading", "Speech engine.", window=ONBOARDING)
        texts = lambda: tree.texts(ONBOARDING)  # noqa: E731
        wait_until("what happened, in words", lambda: any(OFFLINE in t for t in texts()), 60)
        folder = program.home / ".local" / "share" / "org.quillory.dictation" / "models"
        wait_until("the models folder shown", lambda: any(str(folder) == t.strip() for t in texts()), 20)
        shown = " ".join(texts())
        for wanted in ("Check your internet connection, then press Retry.", "ggml-base.en.bin",
                       "Dictation won't work until a speech model is there."):
            if wanted not in shown:
                raise Failure(f"{wanted!r} not shown")
        if "models.invalid" in shown or "Dns Failed" in shown:
            raise Failure("the raw address or error is shown")
        tree.wait("push button", "Copy path", window=ONBOARDING)
        tree.wait("push button", "Retry", window=ONBOARDING)

        # The file put into the folder by hand; Refresh loads it.
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(model, folder / "ggml-base.en.bin")
        tree.act(tree.wait("push button", "Refresh", window=ONBOARDING))
        wait_until("the model loaded", lambda: LOADED in program.stdout(), 60)
        wait_until("Continue enabled after the load", lambda: sensitive(tree, pyatspi, "Continue"), 30)
        tree.act(tree.wait("push button", "Continue", window=ONBOARDING))

        tree.act(tree.wait("push button", "Activate Quillory", window=ONBOARDING))
        tree.wait("heading", "Try it now", window=ONBOARDING)
        xdotool("key", "ctrl+period")
        wait_until("the recording started", lambda: "[Quillory] Recording started" in program.stdout())
        wait_until("exercise 01 done", lambda: any("DETECTED" in t.upper() for t in texts()), 20)
        speak(SPEECH, program.home)
        wait_until("exercise 02 done by ordinary speech", lambda: any("Looks great. ✓" in t for t in texts()), 20)
        xdotool("key", "ctrl+period")
        wait_until("the recording stopped", lambda: "[Quillory] Recording stopped" in program.stdout())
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
    sys.exit(rig_main(__doc__, run, "an offline first start: guidance, a model by hand, speech", arg_count=2))

#!/usr/bin/python3
"""A new user's first start of the real program, walked through the onboarding window the way
assistive tools use it (AT-SPI, read with pyatspi), under the test rig: English, the speech model
downloaded from a loopback file server, the overlay activated, the three exercises done with
Ctrl+. and espeak-ng speech in the rig's microphone while the receiver window covers the
onboarding window, a first dictation into the receiver window, then Finish; a second start of the
program opens settings, not onboarding.

  onboarding_first_run_test.py QUILLORY SCRIPTED_MODEL API_PEER_SCRIPT RECEIVER

Needs the rig's X server, PulseAudio and accessibility bus; exits 77 (skipped) without them.
Every wait has a timeout that fails the test.
"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "settings"))
from a11y_rig import (  # noqa: E402  the helpers every real-program accessibility test shares
    ApiPeer,
    Failure,
    Program,
    Tree,
    rig_main,
    terminate,
    wait_until,
    xdotool,
)

ONBOARDING = "Welcome to Quillory"
SETTINGS = "Quillory Settings"
RECEIVER = "Quillory test receiver"
SENTENCE = "The quick brown fox jumps over the lazy dog."
# Only vowels and voiced continuants (no stops, no pauses): the level stays up for seconds on end,
# as the speech exercise wants more than one second above its threshold without a dip.
SPEECH = "Lorraine will roll along on our lawn all morning in the warm rain"
LOADED = "[Quillory] active model: base.en"


class Receiver:
    """The receiver window: takes the keyboard focus and records every text it gets."""

    def __init__(self, binary, out):
        self.out = out
        self.process = subprocess.Popen([binary, str(out)], stdout=subprocess.PIPE, text=True)
        line = wait_until("the receiver to have the focus", self.process.stdout.readline, 20)
        if not line.startswith("ready"):
            raise Failure(f"receiver said {line!r}")

    def text(self):
        return self.out.read_text(errors="replace") if self.out.exists() else ""

    def stop(self):
        terminate(self.process)


def cover_screen(title):
    width, height = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True, check=True,
                                   timeout=20).stdout.split()
    windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"],
                             capture_output=True, text=True, timeout=20).stdout.split()
    if not windows:
        raise Failure(f"no window {title!r} to cover the screen with")
    for window in windows:
        xdotool("windowmove", window, "0", "0")
        xdotool("windowsize", window, width, height)
        xdotool("windowraise", window)


def speak(text, scratch):
    wav = scratch / "speech.wav"
    subprocess.run(["espeak-ng", "-a", "180", "-s", "130", "-g", "0", "-w", str(wav), text], check=True, timeout=30)
    subprocess.run(["paplay", "-d", os.environ.get("QUILLORY_RIG_SINK", "rig_speaker"), str(wav)],
                   check=True, timeout=60)


def dictate(program, scratch):
    """One dictation with the default hotkey, wherever the keyboard focus is."""
    starts = program.stdout().count("[Quillory] Recording started")
    xdotool("key", "ctrl+period")
    wait_until("the recording to start", lambda: program.stdout().count("[Quillory] Recording started") > starts)
    speak(SPEECH, scratch)
    xdotool("key", "ctrl+period")


def page_text(tree, title=ONBOARDING):
    """Every name and text in a window, for a failure message that shows where the page stands."""
    parts = []

    def walk(node, depth):
        if node is None or depth > 40:
            return
        try:
            text = node.queryText().getText(0, -1) if "Text" in node.get_interfaces() else ""
        except Exception:
            text = ""
        if node.name or text:
            parts.append(f"{node.getRoleName()}:{node.name or text}")
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), depth + 1)

    walk(tree.window(title), 0)
    return " | ".join(parts)


def showing(tree, pyatspi, title):
    window = tree.window(title)
    return window is not None and window.getState().contains(pyatspi.STATE_SHOWING)


def sensitive(tree, pyatspi, name):
    button = tree.find(tree.window(ONBOARDING), "push button", name)
    return button is not None and button.getState().contains(pyatspi.STATE_SENSITIVE)


def run(executable, model, peer_script, receiver_binary):
    import pyatspi  # Debian's python3-pyatspi

    files = Path(tempfile.mkdtemp(prefix="quillory-onb-files-"))
    shutil.copyfile(model, files / "ggml-base.en.bin")
    peer = ApiPeer(peer_script, files)
    program = Program(executable)
    program.env["QUILLORY_MODEL_BASE"] = f"http://127.0.0.1:{peer.port}/files/"
    receiver = None
    tree = None
    try:
        program.start()
        tree = Tree(pyatspi, program.process.pid)
        wait_until("onboarding shown on the first start", lambda: showing(tree, pyatspi, ONBOARDING), 30)
        if showing(tree, pyatspi, SETTINGS):
            raise Failure("settings shown on the first start")

        tree.wait("heading", "Talk to your computer.", window=ONBOARDING)
        tree.act(tree.wait("push button", "Continue", window=ONBOARDING))

        tree.wait("heading", "Pick your language.", window=ONBOARDING)
        tree.act(tree.wait("radio button", "English", window=ONBOARDING))
        wait_until("English saved", lambda: program.config_path.exists()
                   and program.config().get("transcription_language") == "en")
        tree.act(tree.wait("push button", "Continue", window=ONBOARDING))

        # The model comes from the loopback peer and is loaded; Continue waits for it.
        tree.wait("heading", "Speech engine.", window=ONBOARDING)
        wait_until("the model downloaded and loaded", lambda: LOADED in program.stdout(), 120)
        downloaded = program.home / ".local" / "share" / "org.quillory.dictation" / "models" / "ggml-base.en.bin"
        if downloaded.read_bytes() != Path(model).read_bytes():
            raise Failure("the downloaded model differs from the served one")
        wait_until("Continue enabled after the load", lambda: sensitive(tree, pyatspi, "Continue"), 30)
        tree.act(tree.wait("push button", "Continue", window=ONBOARDING))

        tree.act(tree.wait("push button", "Activate Quillory", window=ONBOARDING))
        tree.wait("heading", "Try it now", window=ONBOARDING)
        wait_until("the overlay shown", lambda: showing(tree, pyatspi, "Quillory"), 20)

        # The exercises' own dictation is typed into the receiver, not into the onboarding page.
        receiver = Receiver(receiver_binary, program.home / "received.txt")
        # The receiver is stretched over the whole screen, onboarding page included: the page must
        # follow the exercises while another window covers it, as it does for a user who keeps
        # the application they will dictate into in front.
        cover_screen(RECEIVER)
        dictate(program, program.home)
        wait_until("the exercises' dictation typed", lambda: SENTENCE in receiver.text(), 120)
        wait_until("Continue enabled after the exercises", lambda: sensitive(tree, pyatspi, "Continue"), 20)
        tree.act(tree.wait("push button", "Continue", window=ONBOARDING))

        tree.wait("heading", "Try it for real.", window=ONBOARDING)
        before = receiver.text().count(SENTENCE)
        dictate(program, program.home)
        wait_until("the first real dictation typed", lambda: receiver.text().count(SENTENCE) == before + 1, 120)
        tree.wait("heading", "✓ Words injected.", window=ONBOARDING)
        wait_until("Finish enabled", lambda: sensitive(tree, pyatspi, "Finish"), 20)
        tree.act(tree.wait("push button", "Finish", window=ONBOARDING))

        wait_until("settings shown", lambda: showing(tree, pyatspi, SETTINGS), 20)
        wait_until("onboarding hidden", lambda: not showing(tree, pyatspi, ONBOARDING), 20)

        # The next start is no first run.
        program.stop(keep_home=True)
        program.start()
        tree = Tree(pyatspi, program.process.pid)
        wait_until("settings shown on the next start", lambda: showing(tree, pyatspi, SETTINGS), 30)
        if showing(tree, pyatspi, ONBOARDING):
            raise Failure("onboarding shown again on the next start")
    except Failure:
        try:
            sys.stderr.write(f"--- onboarding page\n{page_text(tree)}\n")
        except Exception:
            pass
        sys.stderr.write(f"--- program stdout\n{program.stdout()}\n--- program stderr\n{program.stderr()}\n")
        raise
    finally:
        if receiver is not None:
            receiver.stop()
        program.stop()
        peer.stop()
        shutil.rmtree(files, ignore_errors=True)


def main():
    return rig_main(__doc__, run, "a first start walked through onboarding to a first dictation", arg_count=4)


if __name__ == "__main__":
    sys.exit(main())

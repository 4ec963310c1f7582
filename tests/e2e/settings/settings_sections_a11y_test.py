#!/usr/bin/python3
"""The Transcription, Vocabulary and Overlay settings of the real program, used through the
accessibility tree (AT-SPI) and the keyboard under the test rig: a model downloaded from a loopback
peer and made active is the one the next dictation uses, a regex macro added in the page shapes the
next dictation's text, and a recording colour picked in the colour chooser shows in the pill while
it records (a screenshot's pixels).

  settings_sections_a11y_test.py QUILLORY_EXECUTABLE RECEIVER_EXECUTABLE SPEECH_MODEL API_PEER_SCRIPT

SPEECH_MODEL is a generated model that recognises the sentence below whatever it hears. Needs the
rig's X server, PulseAudio and accessibility bus; exits 77 (skipped) without them. Every wait has
a timeout that fails the test.
"""

import json
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from a11y_rig import (  # noqa: E402
    SETTINGS_TITLE, ApiPeer, Failure, Program, Tree, focus_settings_window, rig_config, rig_main, show_settings,
    wait_until, xdotool)

SENTENCE = "The quick brown fox jumps over the lazy dog."
PATTERN = r"\blazy\b"
MODEL = "base"  # multilingual, not shipped with the program: it has to be downloaded

CONFIG = rig_config()


class Receiver:
    """A window that takes the keyboard focus and keeps what is typed into it."""

    def __init__(self, executable, folder):
        self.out = folder / "received.txt"
        self.process = subprocess.Popen([executable, str(self.out)], stdout=subprocess.PIPE, text=True)
        line = wait_until("the receiver to take the focus", self.process.stdout.readline, 20)
        if not line.startswith("ready"):
            raise Failure(f"receiver said {line!r}")

    def text(self):
        return self.out.read_text(errors="replace") if self.out.exists() else ""

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(timeout=10)


def dictate(program, trace):
    """Ctrl+. starts a recording, a second of room noise, Ctrl+. stops it; waits for the outcome."""
    done = trace_count(trace, "event transcription-complete") + trace_count(trace, "event transcription-error")
    ready = trace_count(trace, "event mic-ready")
    xdotool("key", "ctrl+period")
    wait_until("mic ready", lambda: trace_count(trace, "event mic-ready") > ready, 15)
    time.sleep(1.0)
    xdotool("key", "ctrl+period")
    wait_until("the transcription", lambda: trace_count(trace, "event transcription-complete")
               + trace_count(trace, "event transcription-error") > done, 60)


def trace_text(trace):
    return trace.read_text(errors="replace") if trace.exists() else ""


def trace_count(trace, prefix):
    return sum(1 for line in trace_text(trace).splitlines() if line.partition(" ")[2].startswith(prefix))


def type_into(tree, program, role, name, text):
    focus_settings_window(program.process.pid)
    entry = tree.wait(role, name)
    tree.focus(entry)
    xdotool("type", "--delay", "30", text)
    wait_until(f"{name!r} typed", lambda: entry.queryText().getText(0, -1) == text, 10)


def pill_pixels(scratch):
    """The overlay window's pixels while it shows, as (r, g, b) tuples, from a screenshot of the screen."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Quillory$"],
                           capture_output=True, text=True, timeout=20).stdout.split()
    if not found:
        return []
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", found[0]],
                              capture_output=True, text=True, timeout=20).stdout
    g = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
    shot = scratch / "screen.png"
    subprocess.run(["/usr/bin/import", "-window", "root", str(shot)], check=True, timeout=30)
    raw = subprocess.run(["/usr/bin/convert", str(shot), "-crop", f"{g['WIDTH']}x{g['HEIGHT']}+{g['X']}+{g['Y']}",
                          "+repage", "-depth", "8", "rgb:-"], capture_output=True, timeout=30, check=True).stdout
    return [tuple(raw[i:i + 3]) for i in range(0, len(raw) - 2, 3)]


def raise_window(name_pattern):
    for window in subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name_pattern],
                                 capture_output=True, text=True, timeout=20).stdout.split():
        xdotool("windowraise", window)


def shows_colour(pixels, hex_colour, tolerance=24):
    want = tuple(int(hex_colour[i:i + 2], 16) for i in (1, 3, 5))
    close = sum(1 for p in pixels if all(abs(a - b) <= tolerance for a, b in zip(p, want)))
    return close >= 12


def run(executable, receiver_executable, speech_model, peer_script):
    import pyatspi  # Debian's python3-pyatspi

    repository = Path(tempfile.mkdtemp(prefix="quillory-repo-"))
    (repository / f"ggml-{MODEL}.bin").write_bytes(Path(speech_model).read_bytes())
    peer = ApiPeer(peer_script, files=repository)
    program = Program(executable)
    trace = program.home / "trace.log"
    program.env.update(QUILLORY_MODEL_BASE=f"http://127.0.0.1:{peer.port}/files/",
                       QUILLORY_TEST_TRACE=str(trace))
    program.config_path.parent.mkdir(parents=True)
    program.config_path.write_text(json.dumps(CONFIG))
    receiver = None
    try:
        program.start()
        tree = Tree(pyatspi, program.process.pid)
        show_settings(program, tree)

        # Models: the multilingual family, then download and use the model the peer serves.
        tree.act(tree.wait("push button", "Transcription"))
        tree.act(tree.wait("radio button", "Multilingual"))
        tree.act(tree.wait("push button", f"Download {MODEL}"))
        use = tree.wait("push button", f"Use {MODEL}", timeout_s=60)
        models = program.home / ".local" / "share" / "org.quillory.dictation" / "models"
        if not (models / f"ggml-{MODEL}.bin").exists():
            raise Failure("the downloaded model is not in the models folder")
        tree.act(use)
        wait_until("the model made active", lambda: program.config()["model"] == MODEL, 60)
        wait_until("the model loaded", lambda: f"[Quillory] active model: {MODEL}" in program.stdout(), 60)

        receiver = Receiver(receiver_executable, program.home)
        dictate(program, trace)
        wait_until("the sentence typed", lambda: SENTENCE in receiver.text(), 30)

        # Vocabulary: a regex macro added through the dialog shapes the next dictation.
        program.second_instance()
        tree.act(tree.wait("push button", "Vocabulary"))
        tree.act(tree.wait("push button", "Add your first macro"))
        tree.wait("dialog", "Add macro")
        type_into(tree, program, "entry", "Trigger phrase", PATTERN)
        type_into(tree, program, "entry", "Replacement", "sleepy")
        tree.act(tree.wait("radio button", "Regex"))
        tree.act(tree.wait("push button", "Save"))
        wait_until("the dialog closed", lambda: tree.find(tree.window(SETTINGS_TITLE), "dialog", "Add macro") is None)
        wanted = [{"pattern": PATTERN, "replacement": "sleepy", "kind": "regex"}]
        wait_until("the macro saved", lambda: program.config()["macros"] == wanted)

        receiver.stop()
        receiver = Receiver(receiver_executable, program.home / "run")
        dictate(program, trace)
        shaped = SENTENCE.replace("lazy dog", "sleepy dog")
        wait_until("the shaped sentence typed", lambda: shaped in receiver.text(), 30)

        # Overlay: a recording colour picked in the colour chooser is the colour the pill shows
        # while it records.
        program.second_instance()
        tree.act(tree.wait("push button", "Overlay"))
        tree.act(tree.wait("push button", "Recording color"))
        tree.act(tree.wait("radio button", "Green", window="Select Color"))
        tree.act(tree.wait("push button", "Select", window="Select Color"))
        wait_until("the colour saved", lambda: program.config()["overlay"]["recording_color"] != "#fbbf24")
        colour = program.config()["overlay"]["recording_color"]
        if shows_colour(pill_pixels(program.home), colour):
            raise Failure(f"the idle pill already shows {colour}")
        receiver.stop()
        receiver = Receiver(receiver_executable, program.home / ".local")
        xdotool("key", "ctrl+period")
        # The rig has no window manager to keep the always-on-top pill above the settings window
        # that the second launch raised; raise it as one would.
        raise_window("^Quillory$")
        wait_until(f"the recording pill in {colour}", lambda: shows_colour(pill_pixels(program.home), colour), 15)
        xdotool("key", "ctrl+period")
    except Failure:
        sys.stderr.write(f"{program.report()}--- trace\n{trace_text(trace)}\n")
        raise
    finally:
        if receiver:
            receiver.stop()
        program.stop()
        peer.stop()
        for f in repository.iterdir():
            f.unlink()
        repository.rmdir()


if __name__ == "__main__":
    sys.exit(rig_main(__doc__, run, "models, macros and the recording colour through the accessibility tree",
                      arg_count=4))

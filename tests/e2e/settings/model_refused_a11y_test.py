#!/usr/bin/python3
"""Speech models the real program must not load, under the test rig:

- a well-formed generated model with more decoder layers than the speech engine can run (it would
  abort the process while preparing its decoding state) as the configured model: refused in words,
  the program ready and alive, the pill and the settings notice say why, and dictation works once
  another model is chosen in the settings (through the accessibility tree);
- the same file as the relative fallback (models/ggml-base.en.bin where the program starts):
  refused alike;
- a model download that cannot reach its server leaves its "[models]" line in the diagnostic log;
- a model that aborts the engine while it is prepared (the test build quillory_load_abort_e2e,
  told to by QUILLORY_E2E_ABORT_IN_ENGINE): that start dies; the next start does not load the file
  again and says why on standard error, in the diagnostic log and in the pill.

  model_refused_a11y_test.py QUILLORY_EXECUTABLE QUILLORY_LOAD_ABORT_E2E SPEECH_MODEL_DIR

SPEECH_MODEL_DIR holds the generated models scripted.bin and too_deep.bin. Exits 77 (skipped)
without the rig. Every wait has a timeout that fails the test.
"""

import json
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from a11y_rig import (  # noqa: E402
    APP_ID, START_TIMEOUT_S, Failure, Program, Tree, reported, rig_config, rig_main, show_settings, wait_until,
    xdotool)

SENTENCE = "The quick brown fox jumps over the lazy dog."
TOO_DEEP = "55 decoder layers, more than the 54 the speech engine can run"
REFUSED = f"Failed to load whisper model: the file is not a model this program can run ({TOO_DEEP})"
CRASHED = "the model file stopped Quillory while it was loading at the last start"
CONFIG = rig_config(output={"target": "clipboard"})


def trace_lines(trace):
    text = trace.read_text(errors="replace") if trace.exists() else ""
    return [line.partition(" ")[2] for line in text.splitlines()]


def outcomes(trace):
    return [line for line in trace_lines(trace)
            if line.startswith(("event transcription-complete", "event transcription-error"))]


def wait_for_overlay(trace):
    wait_until("the overlay page", lambda: any(line.startswith("overlay idle") for line in trace_lines(trace)), 30)


def dictate(trace):
    """Ctrl+. starts a recording, a second of room noise, Ctrl+. stops it; the outcome's trace line."""
    done = len(outcomes(trace))
    ready = sum(1 for line in trace_lines(trace) if line.startswith("event mic-ready"))
    xdotool("key", "ctrl+period")
    wait_until("mic ready", lambda: sum(1 for line in trace_lines(trace) if line.startswith("event mic-ready")) > ready,
               15)
    time.sleep(1.0)
    xdotool("key", "ctrl+period")
    wait_until("the transcription's outcome", lambda: len(outcomes(trace)) > done, 60)
    return outcomes(trace)[done]


def prepared(executable, models, config=CONFIG):
    """A program whose data folder holds `models` (name -> file) and `config`, traced."""
    program = Program(executable)
    program.env.update(QUILLORY_TEST_TRACE=str(program.home / "trace.log"))
    folder = program.config_path.parent / "models"
    folder.mkdir(parents=True)
    for name, source in models.items():
        shutil.copyfile(source, folder / f"ggml-{name}.bin")
    program.config_path.write_text(json.dumps(config))
    return program


def diag_lines(program):
    """The diagnostic log's lines, with the previous log's (lines written early in a start may
    still be there)."""
    folder = program.home / ".local" / "share" / APP_ID
    lines = []
    for log in (folder / "overlay-diag.log.1", folder / "overlay-diag.log"):
        if log.exists():
            lines += [line.split("  ", 1)[1] for line in log.read_text().splitlines() if "  " in line]
    return lines


def too_deep_is_refused_and_another_model_works(executable, models):
    import pyatspi  # Debian's python3-pyatspi

    program = prepared(executable, {"base.en": models / "too_deep.bin", "tiny.en": models / "scripted.bin"})
    trace = program.home / "trace.log"
    # Nothing listens on the discard port: a download there fails at once.
    program.env.update(QUILLORY_MODEL_BASE="http://127.0.0.1:9/")
    with reported(program, "too deep"):
        program.start()
        if f"[Quillory] Warning: {REFUSED}" not in program.stderr():
            raise Failure("the refusal and its reason are not on standard error")
        wait_for_overlay(trace)
        outcome = dictate(trace)
        if TOO_DEEP not in outcome or "Settings → Transcription → Models" not in outcome:
            raise Failure(f"the pill was not told why: {outcome}")

        tree = Tree(pyatspi, program.process.pid)
        show_settings(program, tree)
        tree.wait_text(f"The speech model was not loaded: {REFUSED}.")
        tree.act(tree.wait("push button", "Transcription"))
        tree.act(tree.wait("push button", "Use tiny.en"))
        wait_until("the other model loaded", lambda: "[Quillory] active model: tiny.en" in program.stdout(), 60)
        outcome = dictate(trace)
        if outcome != "event transcription-complete " + json.dumps({"text": SENTENCE}, separators=(",", ":")):
            raise Failure(f"dictation after choosing another model: {outcome}")

        # A download that cannot reach its server leaves its line in the diagnostic log.
        tree.act(tree.wait("push button", "Download small.en"))
        failed = "[models] download of small.en failed: network: http://127.0.0.1:9/ggml-small.en.bin: "
        wait_until("the failed download logged", lambda: any(line.startswith(failed) for line in diag_lines(program)),
                   60)
        started = "[models] download of small.en started from http://127.0.0.1:9/ggml-small.en.bin"
        if started not in diag_lines(program):
            raise Failure(f"the download's start is not logged: {diag_lines(program)}")
        if program.exited():
            raise Failure("the program ended")


def too_deep_fallback_is_refused(executable, models):
    program = prepared(executable, {})
    with reported(program, "too deep fallback"):
        (program.home / "models").mkdir()
        shutil.copyfile(models / "too_deep.bin", program.home / "models" / "ggml-base.en.bin")
        program.start()
        if "using bundled fallback: models/ggml-base.en.bin" not in program.stdout():
            raise Failure("the relative fallback was not the file tried")
        if f"[Quillory] Warning: {REFUSED}" not in program.stderr():
            raise Failure("the fallback's refusal and its reason are not on standard error")
        if program.exited():
            raise Failure("the program ended")


def a_start_that_died_loading_is_not_repeated(executable, abort_executable, models):
    program = prepared(abort_executable, {"base.en": models / "scripted.bin"})
    trace = program.home / "trace.log"
    model = program.config_path.parent / "models" / "ggml-base.en.bin"
    with reported(program, "after the crash"):
        # The engine aborts while the model's decoding state is prepared.
        program.env.update(QUILLORY_E2E_ABORT_IN_ENGINE="1")
        with open(program.out, "wb") as out, open(program.err, "wb") as err:
            program.process = subprocess.Popen([abort_executable], env=program.env, cwd=program.home, stdout=out,
                                               stderr=err)
        wait_until("the start to die in the engine", program.exited, START_TIMEOUT_S)
        if program.process.returncode != -6:
            raise Failure(f"the first start ended with {program.process.returncode}, not SIGABRT")

        # The program as shipped, started again by the user.
        del program.env["QUILLORY_E2E_ABORT_IN_ENGINE"]
        program.executable = executable
        program.start()
        warning = (f"[Quillory] Warning: not loading the speech model at {model}: {CRASHED}. "
                   "Choose another model in Settings → Transcription → Models.")
        if warning not in program.stderr():
            raise Failure("standard error does not say why the model was not loaded")
        if "Whisper model loaded successfully" in program.stdout():
            raise Failure("the model was loaded again")
        if f"[setup] model not loaded: {model}: {CRASHED}" not in diag_lines(program):
            raise Failure(f"the diagnostic log does not say why: {diag_lines(program)}")
        wait_for_overlay(trace)
        outcome = dictate(trace)
        pill = f"Speech model not loaded: {CRASHED}. Open Settings → Transcription → Models."
        if outcome != "event transcription-error " + json.dumps(pill, ensure_ascii=False):
            raise Failure(f"the pill was not told why: {outcome}")
        if program.exited():
            raise Failure("the program ended")


def run(executable, abort_executable, model_dir):
    models = Path(model_dir)
    too_deep_is_refused_and_another_model_works(executable, models)
    too_deep_fallback_is_refused(executable, models)
    a_start_that_died_loading_is_not_repeated(executable, abort_executable, models)


if __name__ == "__main__":
    sys.exit(rig_main(__doc__, run, "models the engine cannot run are refused, and a crashed load is not repeated",
                      arg_count=3))

#!/usr/bin/python3
"""The account and about sections of the real program, used through the accessibility tree and
the keyboard under the test rig, against the loopback API peer:

  - store a sync key, push with a password: the peer holds a blob that an independent Python
    decryption (tests/unit/services/sync_interop.py) turns into this configuration's macros;
  - pull into a second data folder: its config.json has the macros and the overlay window got
    "config-changed";
  - send feedback: the peer received the body, the locale and the machine identifier, and the
    dialog showed only its first 8 characters.

  account_about_a11y_test.py QUILLORY_EXECUTABLE

Exits 77 (skipped) without the rig. Every wait has a timeout that fails the test.
"""

import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[2]
sys.path.insert(0, str(HERE))

from a11y_rig import (  # noqa: E402
    ApiPeer, Failure, Program, Tree, focus_settings_window, rig_main, show_settings, wait_until, xdotool)

INTEROP = ROOT / "tests" / "unit" / "services" / "sync_interop.py"
SYNC_KEY = "e2e-sync-key-7f3a"
PASSWORD = "correct horse 9"
MACROS = [
    {"pattern": "new para", "replacement": "\n\n", "kind": "exact"},
    {"pattern": "sig(nature)?", "replacement": "— Q", "kind": "regex"},
]


def started(executable, peer, trace):
    """A program whose first start wrote a full config.json, then restarted with the macros in it."""
    program = Program(executable)
    program.env.update(QUILLORY_API_BASE=peer.base, QUILLORY_TEST_TRACE=str(trace))
    program.start()
    wait_until("config.json", lambda: program.config_path.exists() and program.config().get("machine_id"), 20)
    return program


def type_into(tree, program, node, text):
    focus_settings_window(program.process.pid)
    tree.focus(node)
    xdotool("type", "--delay", "30", text)
    # xdotool returns once the keys are sent; a slow program (a sanitizer build) may still be
    # reading them when the test goes on to press a button through AT-SPI.
    wait_until(f"{len(text)} characters in {node.name!r}", lambda: node.queryText().characterCount >= len(text), 10)


def open_blob(copy, workdir):
    password_file = workdir / "password"
    password_file.write_bytes(PASSWORD.encode())
    blob_file = workdir / "blob"
    blob_file.write_text(copy["encrypted_blob_b64"])
    out = workdir / "plain.json"
    subprocess.run([sys.executable, str(INTEROP), "open", str(password_file), copy["salt_b64"], str(blob_file),
                    str(out)], check=True, timeout=60)
    return json.loads(out.read_text())


def push_from_first(executable, peer, workdir):
    import pyatspi

    program = started(executable, peer, workdir / "trace-a.log")
    try:
        # The macros of this configuration: written while the program is stopped.
        config = program.config()
        program.process.terminate()
        program.process.wait(timeout=10)
        config["macros"] = MACROS
        program.config_path.write_text(json.dumps(config))
        program.start()
        tree = Tree(pyatspi, program.process.pid)
        show_settings(program, tree)

        tree.act(tree.wait("push button", "Account"))
        tree.wait("heading", "Sync")
        type_into(tree, program, tree.wait("entry", "Key"), SYNC_KEY)
        wait_until("the sync key stored", lambda: program.config().get("sync_key") == SYNC_KEY, 10)
        tree.wait_text("Stored")
        type_into(tree, program, tree.wait("password text", "Password"), PASSWORD)
        tree.act(tree.wait("push button", "Push"))
        tree.wait_text("Pushed (version 1).", timeout_s=60)

        copy = wait_until("the pushed copy", lambda: peer.get("/__sync").get(SYNC_KEY), 10)
        plain = open_blob(copy, workdir)
        if plain["macros"] != MACROS:
            raise Failure(f"the decrypted macros differ: {plain['macros']!r}")
        if PASSWORD in program.config_path.read_text() or PASSWORD in program.stdout() + program.stderr():
            raise Failure("the sync password was stored or logged")

        # Feedback from the about section.
        tree.act(tree.wait("push button", "About"))
        tree.act(tree.wait("push button", "Send feedback"))
        dialog = tree.wait("dialog", "Send feedback")
        machine_id = program.config()["machine_id"]
        tree.wait_text(machine_id[:8] + "…")
        type_into(tree, program, tree.wait("entry", "Your feedback"), "  The hotkey stops after lock. ")
        send = wait_until("the dialog's send button", lambda: tree.find(dialog, "push button", "Send feedback"), 10)
        tree.act(send)
        tree.wait_text("Thanks — sent.", 30)
        got = wait_until("the feedback at the peer", lambda: peer.get("/__feedback"), 10)
        if len(got) != 1 or got[0]["body"] != "The hotkey stops after lock.":
            raise Failure(f"feedback received: {got!r}")
        if not got[0]["locale"] or got[0]["machine_id"] != machine_id:
            raise Failure(f"feedback locale or machine id: {got!r}")
        if machine_id in "\n".join(tree.texts()):
            raise Failure("the whole machine id is shown")
    except Failure:
        sys.stderr.write(program.report("program A"))
        raise
    finally:
        program.stop()


def pull_into_second(executable, peer, workdir):
    import pyatspi

    trace = workdir / "trace-b.log"
    program = started(executable, peer, trace)
    try:
        tree = Tree(pyatspi, program.process.pid)
        show_settings(program, tree)
        tree.act(tree.wait("push button", "Account"))
        type_into(tree, program, tree.wait("entry", "Key"), SYNC_KEY)
        wait_until("the sync key stored", lambda: program.config().get("sync_key") == SYNC_KEY, 10)
        tree.wait_text("Stored")
        type_into(tree, program, tree.wait("password text", "Password"), PASSWORD)
        tree.act(tree.wait("push button", "Pull"))
        tree.wait_text("Pulled and merged.", 60)
        wait_until("the macros in config.json", lambda: program.config()["macros"] == MACROS, 10)
        wait_until("config-changed at the overlay",
                   lambda: trace.exists() and " event config-changed " in trace.read_text(), 10)
    except Failure:
        sys.stderr.write(program.report("program B"))
        raise
    finally:
        program.stop()


def run(executable):
    peer = ApiPeer()
    workdir = Path(tempfile.mkdtemp(prefix="quillory-account-"))
    try:
        push_from_first(executable, peer, workdir)
        pull_into_second(executable, peer, workdir)
    finally:
        peer.stop()
        shutil.rmtree(workdir, ignore_errors=True)  # it holds the sync password


if __name__ == "__main__":
    sys.exit(rig_main(__doc__, run, "sync and feedback through the accessibility tree",
                      modules=("argon2", "cryptography")))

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
import os
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[2]
sys.path.insert(0, str(HERE))

from settings_a11y_test import (  # noqa: E402
    SETTINGS_TITLE, SKIP, Failure, Program, Tree, accessibility_bus_ready, focus_settings_window,
    wait_until, xdotool)

PEER = ROOT / "tests" / "fixtures" / "api_peer" / "api_peer.py"
INTEROP = ROOT / "tests" / "unit" / "services" / "sync_interop.py"
SYNC_KEY = "e2e-sync-key-7f3a"
PASSWORD = "correct horse 9"
MACROS = [
    {"pattern": "new para", "replacement": "\n\n", "kind": "exact"},
    {"pattern": "sig(nature)?", "replacement": "— Q", "kind": "regex"},
]


class Peer:
    def __init__(self):
        self.process = subprocess.Popen([sys.executable, str(PEER), "--no-tls"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        line = wait_until("the API peer to listen", self.process.stdout.readline, 20)
        self.base = f"http://127.0.0.1:{json.loads(line)['http_port']}"

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=10) as answer:
            return json.loads(answer.read())

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.terminate()
            self.process.wait(timeout=10)


def started(executable, peer, trace):
    """A program whose first start wrote a full config.json, then restarted with the macros in it."""
    program = Program(executable)
    program.env.update(QUILLORY_API_BASE=peer.base, QUILLORY_TEST_TRACE=str(trace))
    program.start()
    wait_until("config.json", lambda: program.config_path.exists() and program.config().get("machine_id"), 20)
    return program


def show_settings(program, tree):
    program.second_instance()
    # The release notes show at every start until they are put away once; as a modal dialog they
    # hide the page from the tree and would take the focus from the fields below.
    tree.wait("dialog", "What's new in v0.1.15")
    tree.act(tree.wait("push button", "Got it"))
    wait_until("the What's-new dialog closed",
               lambda: tree.find(tree.window(SETTINGS_TITLE), "dialog", "What's new in v0.1.15") is None)
    tree.wait("heading", "General")


def type_into(tree, program, node, text):
    focus_settings_window(program.process.pid)
    tree.focus(node)
    xdotool("type", "--delay", "30", text)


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
        wait_text(tree, "Stored")
        type_into(tree, program, tree.wait("password text", "Password"), PASSWORD)
        tree.act(tree.wait("push button", "Push"))
        wait_text(tree, "Pushed (version 1).", timeout_s=60)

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
        wait_text(tree, machine_id[:8] + "…")
        type_into(tree, program, tree.wait("entry", "Your feedback"), "  The hotkey stops after lock. ")
        send = wait_until("the dialog's send button", lambda: tree.find(dialog, "push button", "Send feedback"), 10)
        tree.act(send)
        wait_text(tree, "Thanks — sent.", 30)
        got = wait_until("the feedback at the peer", lambda: peer.get("/__feedback"), 10)
        if len(got) != 1 or got[0]["body"] != "The hotkey stops after lock.":
            raise Failure(f"feedback received: {got!r}")
        if not got[0]["locale"] or got[0]["machine_id"] != machine_id:
            raise Failure(f"feedback locale or machine id: {got!r}")
        if machine_id in "\n".join(tree_text(tree)):
            raise Failure("the whole machine id is shown")
    except Failure:
        sys.stderr.write(f"--- program A stdout\n{program.stdout()}\n--- stderr\n{program.stderr()}\n")
        raise
    finally:
        program.stop()


def tree_text(tree):
    """Every name and text of the settings window's accessible objects."""
    texts = []

    def walk(node, depth=0):
        if node is None or depth > 40:
            return
        try:
            texts.append(node.name or "")
            try:
                texts.append(node.queryText().getText(0, -1))
            except NotImplementedError:
                pass
            for i in range(node.childCount):
                walk(node.getChildAtIndex(i), depth + 1)
        except Exception:
            return

    walk(tree.window(SETTINGS_TITLE))
    return texts


def wait_text(tree, text, timeout_s=20.0):
    # Text drawn upper-case by style (the pills) reaches the tree upper-case.
    wanted = text.casefold()
    wait_until(f"the text {text!r}", lambda: any(wanted in t.casefold() for t in tree_text(tree)), timeout_s, 0.3)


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
        wait_text(tree, "Stored")
        type_into(tree, program, tree.wait("password text", "Password"), PASSWORD)
        tree.act(tree.wait("push button", "Pull"))
        wait_text(tree, "Pulled and merged.", 60)
        wait_until("the macros in config.json", lambda: program.config()["macros"] == MACROS, 10)
        wait_until("config-changed at the overlay",
                   lambda: trace.exists() and " event config-changed " in trace.read_text(), 10)
    except Failure:
        sys.stderr.write(f"--- program B stdout\n{program.stdout()}\n--- stderr\n{program.stderr()}\n")
        raise
    finally:
        program.stop()


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY") or not os.environ.get("PULSE_SERVER"):
        print("skipped: needs the test rig (DISPLAY, PULSE_SERVER)")
        return SKIP
    try:
        import pyatspi  # noqa: F401
        import argon2  # noqa: F401
        import cryptography  # noqa: F401
    except ImportError as missing:
        print(f"skipped: {missing.name} is not installed")
        return SKIP
    if not accessibility_bus_ready():
        print("skipped: no accessibility bus with accessibility on (the rig starts one)")
        return SKIP
    executable = os.path.abspath(sys.argv[1])
    peer = Peer()
    workdir = Path(tempfile.mkdtemp(prefix="quillory-account-"))
    try:
        push_from_first(executable, peer, workdir)
        pull_into_second(executable, peer, workdir)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        peer.stop()
    print("passed: sync and feedback through the accessibility tree")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Updating the real program from its about section, through the accessibility tree under the test
rig, against the loopback API peer: "Check for updates" finds a newer release signed with the key
the program trusts, its download shows as progress, and "Restart now" ("Update now" in the dialog)
restarts the program into the new executable: the same process, with the same arguments and
environment, while the old image's helper processes end.

  update_a11y_test.py QUILLORY_UPDATE_E2E SECRET_KEY

QUILLORY_UPDATE_E2E is the program built to trust the public half of SECRET_KEY, a minisign key
(see CMakeLists.txt here). It runs from a copy in a scratch folder, which the update replaces. The
new executable is a shell script that writes what it was started with to a marker file.

Exits 77 (skipped) without the rig. Every wait has a timeout that fails the test.
"""

import base64
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from a11y_rig import (  # noqa: E402
    SETTINGS_TITLE, ApiPeer, Failure, Program, Tree, rig_main, show_settings, wait_until)

VERSION = "0.1.16"  # the program is 0.1.15
# The download is paced so that its progress stays on screen for seconds: 32 pieces, 250 ms apart.
PACKAGE_BYTES = 128 * 1024
DELIVERY = "chunk_size=4096&pace_ms=250"
ARGS = ["--from-update-test", "two words"]


def new_executable():
    script = """#!/bin/sh
# The release of the update test: tells which process ran it, with what arguments and HOME.
{ echo "$$"; echo "$HOME"; for arg in "$0" "$@"; do echo "$arg"; done; } > "$QUILLORY_UPDATE_MARKER.part"
mv "$QUILLORY_UPDATE_MARKER.part" "$QUILLORY_UPDATE_MARKER"
"""
    padding = "#" * 63 + "\n"
    return script + padding * ((PACKAGE_BYTES - len(script)) // len(padding))


def publish(release, peer, secret_key):
    """Signs the new executable as our releases are signed (the version in the trusted comment) and
    writes the release description the program asks for."""
    package = release / f"quillory-{VERSION}"
    package.write_text(new_executable())
    signature = release / "package.minisig"
    subprocess.run(["minisign", "-S", "-s", secret_key, "-m", str(package), "-x", str(signature),
                    "-t", f"timestamp:1765000000\tversion:{VERSION}"],
                   stdin=subprocess.DEVNULL, capture_output=True, check=True, timeout=30)
    description = {
        "version": VERSION,
        "notes": "Faster start.",
        "pub_date": "2026-12-01T10:00:00Z",
        "platforms": {"linux-x86_64": {"url": f"{peer.base}/files/{package.name}?{DELIVERY}",
                                       "signature": base64.b64encode(signature.read_bytes()).decode()}},
    }
    (release / "latest.json.part").write_text(json.dumps(description))
    (release / "latest.json.part").rename(release / "latest.json")
    return package.read_bytes()


def asked_for(peer, path):
    return any(request["path"].startswith(path) for request in peer.get("/__requests"))


def process_start(pid):
    """The start time of a process, which tells it from a later one given the same number."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    return stat.rpartition(")")[2].split()[19]


def descendants(pid):
    """The processes below `pid` (WebKit's web and network processes), as (pid, start time)."""
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                parent = int((entry / "stat").read_text().rpartition(")")[2].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(parent, []).append(int(entry.name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append((child, process_start(child)))
            todo.append(child)
    return found


def alive(processes):
    return [(pid, start) for pid, start in processes if start is not None and process_start(pid) == start]


def run(executable, secret_key):
    import pyatspi  # Debian's python3-pyatspi

    release = Path(tempfile.mkdtemp(prefix="quillory-release-"))
    peer = ApiPeer(files=release)
    program = Program(executable)
    helpers = []
    try:
        # The update replaces the program's file: a copy of its own, in a folder the user can write.
        installed = program.home / "bin" / "quillory"
        installed.parent.mkdir()
        shutil.copyfile(executable, installed)
        installed.chmod(0o755)
        old_size = installed.stat().st_size
        program.executable = str(installed)
        program.args = ARGS
        marker = program.home / "restarted.txt"
        program.env.update(QUILLORY_UPDATE_E2E_ENDPOINT=f"{peer.base}/files/latest.json",
                           QUILLORY_UPDATE_MARKER=str(marker))
        program.start()
        pid = program.process.pid
        tree = Tree(pyatspi, pid)
        show_settings(program, tree)
        tree.act(tree.wait("push button", "About"))
        tree.wait_text("Check for new releases.")
        check = tree.wait("push button", "Check for updates")

        # The start-up check asks once, half a minute after the start, and finds nothing; the
        # release is published after it, so the one found is the one the button asked for.
        wait_until("the start-up update check", lambda: asked_for(peer, "/files/latest.json"), 90, 0.5)
        package = publish(release, peer, secret_key)
        tree.act(check)

        tree.wait("progress bar", "Update download", timeout_s=30)
        # Seconds before the last piece arrives: nothing is written over the program until the
        # whole package has arrived and its signature holds.
        if installed.stat().st_size != old_size:
            raise Failure("the program's file changed before the download was verified")
        tree.wait_text(f"Downloading v{VERSION} — ", 10)

        restart = tree.wait("push button", "Restart now", timeout_s=60)
        tree.wait_text(f"Version {VERSION} is downloaded and ready.")
        if tree.find(tree.window(SETTINGS_TITLE), "progress bar", "Update download") is not None:
            raise Failure("the progress bar stays after the download")
        if installed.read_bytes() != package:
            raise Failure("the staged program is not the release's executable")

        tree.act(restart)
        tree.wait("dialog", f"Update to v{VERSION}")
        update_now = tree.wait("push button", "Update now")
        helpers = descendants(pid)
        if not helpers:
            raise Failure("no web process below the program before the restart")
        tree.act(update_now)

        lines = wait_until("the new executable's marker", lambda: marker.exists() and marker.read_text(), 30)
        started = lines.splitlines()
        expected = [str(pid), str(program.home), str(installed), *ARGS]
        if started != expected:
            raise Failure(f"the new executable ran as {started!r}, not {expected!r}")
        # The script ends at once: the old image is gone with it.
        if program.process.wait(timeout=30) != 0:
            raise Failure(f"the restarted program ended with {program.process.returncode}")
        wait_until("the old image's helper processes to end", lambda: not alive(helpers), 30, 0.5)
    except (Failure, subprocess.SubprocessError) as failure:
        sys.stderr.write(program.report())
        raise Failure(str(failure)) from failure
    finally:
        program.stop()
        for pid, _ in alive(helpers):
            os.kill(pid, signal.SIGKILL)
        peer.stop()
        shutil.rmtree(release, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(rig_main(__doc__, run, "check, download and restart into the new executable through the accessibility tree",
                      arg_count=2))

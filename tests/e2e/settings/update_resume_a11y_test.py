#!/usr/bin/python3
"""Interrupted update downloads in the real program, under the test rig, against the loopback API
peer, which honours `Range`:

1. A download that stalls keeps what arrived beside the program; "Retry" in About asks the
   server for the rest only, and the package put in place is the signed one.
2. A download cut by the program ending (SIGTERM, as a log-out) leaves its bytes; the next start
   removes an older leftover, continues the download from where it stopped and installs it, and
   nothing is left beside the program.

  update_resume_a11y_test.py QUILLORY_UPDATE_E2E SECRET_KEY

QUILLORY_UPDATE_E2E trusts the public half of the minisign key SECRET_KEY (see CMakeLists.txt
here) and runs from a copy in a scratch folder, which the update replaces.

Exits 77 (skipped) without the rig. Every wait has a timeout that fails the test.
"""

import base64
import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from a11y_rig import (  # noqa: E402
    ApiPeer, Failure, Program, Tree, reported, rig_main, show_settings, terminate, wait_until)

VERSION = "0.1.16"  # the program is 0.1.15
PACKAGE_BYTES = 128 * 1024
STALL_AFTER = 40_000
# The start-up check comes half a minute after the start; a stall is given up after 30 s.
CHECK_S, STALL_S = 30, 30


def release_package():
    line = "#" * 63 + "\n"
    script = "#!/bin/sh\n# The release of the update test.\nexit 0\n"
    return (script + line * ((PACKAGE_BYTES - len(script)) // len(line))).encode()


class Release:
    """A signed release in a folder of its own below the one the peer serves; its description
    points at the package with the delivery options given to publish()."""

    def __init__(self, peer, served, secret_key):
        self.folder = Path(tempfile.mkdtemp(prefix="release-", dir=served))
        self.peer = peer
        self.path = f"/files/{self.folder.name}"
        self.package = self.folder / f"quillory-{VERSION}"
        self.package.write_bytes(release_package())
        signature = self.folder / "package.minisig"
        subprocess.run(["minisign", "-S", "-s", secret_key, "-m", str(self.package), "-x", str(signature),
                        "-t", f"timestamp:1765000000\tversion:{VERSION}"],
                       stdin=subprocess.DEVNULL, capture_output=True, check=True, timeout=30)
        self.signature = base64.b64encode(signature.read_bytes()).decode()
        self.endpoint = f"{peer.base}{self.path}/latest.json"

    def publish(self, delivery=""):
        description = {
            "version": VERSION,
            "pub_date": "2026-12-01T10:00:00Z",
            "platforms": {"linux-x86_64": {"url": f"{self.peer.base}{self.path}/{self.package.name}?{delivery}",
                                           "signature": self.signature}},
        }
        (self.folder / "latest.json.part").write_text(json.dumps(description))
        (self.folder / "latest.json.part").rename(self.folder / "latest.json")

    def ranges_asked(self):
        """The Range header of each package request so far ("" for none), oldest first."""
        ranges = []
        for request in self.peer.get("/__requests"):
            if request["path"].startswith(f"{self.path}/{self.package.name}"):
                ranges.append(next((value for name, value in request["headers"] if name == "Range"), ""))
        return ranges


def installed_copy(program, executable):
    installed = program.home / "bin" / "quillory"
    installed.parent.mkdir()
    shutil.copyfile(executable, installed)
    installed.chmod(0o755)
    program.executable = str(installed)
    return installed


def beside(installed):
    """What lies beside the program, by name, with sizes."""
    return {entry.name: entry.stat().st_size for entry in installed.parent.iterdir() if entry.name != "quillory"}


def partial(installed):
    found = [(name, size) for name, size in beside(installed).items() if name.startswith(".quillory.update-")]
    return found[0] if len(found) == 1 else None


def stalled_then_retried(pyatspi, executable, release):
    program = Program(executable)
    with reported(program, what="stalled, then retried"):
        installed = installed_copy(program, executable)
        program.env.update(QUILLORY_UPDATE_E2E_ENDPOINT=release.endpoint)
        release.publish(f"stall_after={STALL_AFTER}")
        program.start()
        wait_until("the start-up download to stall",
                   lambda: "[Quillory] Update download failed: the download stalled" in program.stderr(),
                   CHECK_S + STALL_S + 60, 0.5)
        kept = partial(installed)
        if kept is None or kept[1] != STALL_AFTER:
            raise Failure(f"the stalled download left {beside(installed)!r}, not one file of {STALL_AFTER} bytes")

        release.publish()
        tree = Tree(pyatspi, program.process.pid)
        show_settings(program, tree)
        tree.act(tree.wait("push button", "About"))
        # The failed download is offered again: a new check, whose download continues the file.
        tree.act(tree.wait("push button", "Retry"))
        tree.wait("push button", "Restart now", timeout_s=60)
        if installed.read_bytes() != release.package.read_bytes():
            raise Failure("the program put in place is not the signed package")
        if beside(installed):
            raise Failure(f"left beside the program: {beside(installed)!r}")
        if release.ranges_asked() != ["", f"bytes={STALL_AFTER}-"]:
            raise Failure(f"the package was asked for with the ranges {release.ranges_asked()!r}")


def cut_by_quitting(executable, release):
    program = Program(executable)
    with reported(program, what="cut by quitting"):
        installed = installed_copy(program, executable)
        program.env.update(QUILLORY_UPDATE_E2E_ENDPOINT=release.endpoint)
        # 32 pieces a quarter of a second apart: the program ends in the middle.
        release.publish("chunk_size=4096&pace_ms=250")
        program.start()
        wait_until("the start-up download to begin", lambda: (partial(installed) or ("", 0))[1] >= 8192,
                   CHECK_S + 60, 0.2)
        terminate(program.process)
        kept = partial(installed)
        if kept is None or not 0 < kept[1] < PACKAGE_BYTES:
            raise Failure(f"the cut download left {beside(installed)!r}")
        # A leftover of an older release, as an earlier version of the program left them.
        (installed.parent / ".quillory.update-Ab12Cd").write_bytes(b"old partial")

        release.publish()
        program.start()
        wait_until("the next start's download to be installed",
                   lambda: "[Quillory] Update staged. Restart to apply." in program.stdout(), CHECK_S + 60, 0.5)
        if installed.read_bytes() != release.package.read_bytes():
            raise Failure("the program put in place is not the signed package")
        if beside(installed):
            raise Failure(f"left beside the program after the next start: {beside(installed)!r}")
        asked = release.ranges_asked()
        if asked != ["", f"bytes={kept[1]}-"]:
            raise Failure(f"the package was asked for with the ranges {asked!r}, not the rest from byte {kept[1]}")


def run(executable, secret_key):
    import pyatspi  # Debian's python3-pyatspi

    served = Path(tempfile.mkdtemp(prefix="quillory-releases-"))
    peer = ApiPeer(files=served)
    try:
        stalled_then_retried(pyatspi, executable, Release(peer, served, secret_key))
        cut_by_quitting(executable, Release(peer, served, secret_key))
    finally:
        peer.stop()
        shutil.rmtree(served, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(rig_main(__doc__, run, "a stalled download continues on retry, a cut one on the next start, "
                                   "and nothing is left beside the program", arg_count=2))

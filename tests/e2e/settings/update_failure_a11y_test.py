#!/usr/bin/python3
"""A failed automatic update, as a user meets it in the real program, through the accessibility
tree under the test rig, against the loopback API peer: a newer release is published whose package
is missing (404). Half a minute after the start the program finds it by itself and its download
fails; the settings window, opened only then, says so in the update strip and in About in the
same words, with no "preparing download"; the diagnostic log has one line for the check and one
for the download.

  update_failure_a11y_test.py QUILLORY_UPDATE_E2E

QUILLORY_UPDATE_E2E is the program built to trust the update test's key (see CMakeLists.txt here).
The package is never fetched whole, so nothing needs signing.

Exits 77 (skipped) without the rig. Every wait has a timeout that fails the test.
"""

import json
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from a11y_rig import APP_ID, ApiPeer, Failure, Program, Tree, rig_main, show_settings, wait_until  # noqa: E402

VERSION = "0.1.16"  # the program is 0.1.15
FAILURE = "the update package is not on the update server (404 Not Found)"


def run(executable):
    import pyatspi  # Debian's python3-pyatspi

    release = Path(tempfile.mkdtemp(prefix="quillory-release-"))
    peer = ApiPeer(files=release)
    program = Program(executable)
    try:
        description = {
            "version": VERSION,
            "notes": "Faster start.",
            "pub_date": "2026-12-01T10:00:00Z",
            # Published before its package: the mistake the README warns about.
            "platforms": {"linux-x86_64": {"url": f"{peer.base}/status/404", "signature": "c2lnbmF0dXJl"}},
        }
        (release / "latest.json").write_text(json.dumps(description))
        installed = program.home / "bin" / "quillory"
        installed.parent.mkdir()
        shutil.copyfile(executable, installed)
        installed.chmod(0o755)
        program.executable = str(installed)
        program.env.update(QUILLORY_UPDATE_E2E_ENDPOINT=f"{peer.base}/files/latest.json")
        program.start()
        tree = Tree(pyatspi, program.process.pid)

        wait_until("the automatic download to fail",
                   lambda: f"[Quillory] Update download failed: {FAILURE}" in program.stderr(), 90, 0.5)
        show_settings(program, tree)
        tree.wait("heading", "Update download failed")
        tree.wait_text(f"{FAILURE[0].upper()}{FAILURE[1:]}.")
        tree.act(tree.wait("push button", "About"))
        tree.wait_text(f"Download failed: {FAILURE}.")
        if any("preparing download" in text for text in tree.texts()):
            raise Failure("About still says the download is being prepared")

        log = program.home / ".local" / "share" / APP_ID / "overlay-diag.log"
        lines = [line.split("  ", 1)[1] for line in log.read_text().splitlines() if "  [update] " in line]
        expected = [f"[update] start-up check: version {VERSION} is available",
                    f"[update] download of version {VERSION} failed: {FAILURE}"]
        if lines != expected:
            raise Failure(f"the diagnostic log has {lines!r}, not {expected!r}")
    except (Failure, subprocess.SubprocessError) as failure:
        sys.stderr.write(program.report())
        raise Failure(str(failure)) from failure
    finally:
        program.stop()
        peer.stop()
        shutil.rmtree(release, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(rig_main(__doc__, run, "a failed automatic download shows alike in the strip and in About, and is logged"))

"""Reads the overlay pill of a running program through the accessibility tree (AT-SPI).

    pill_a11y.py <pid> <text> <timeout seconds>

Waits until an object of the window "Quillory" of process <pid> has an accessible name that
contains <text>, then prints that name and the object's description on two lines and exits 0.
Exits 1 after the timeout, printing the names it saw; 77 when the accessibility bus is missing.
The timeout is stretched in sanitizer builds as the tests' own waits are (a11y_rig.TIME_SCALE).
"""

import importlib
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "settings"))
import a11y_rig  # noqa: E402


def names(node, depth=0):
    if node is None or depth > 40:
        return
    try:
        yield node
        for i in range(node.childCount):
            yield from names(node.getChildAtIndex(i), depth + 1)
    except Exception:
        return


def main():
    pid, text, timeout_s = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
    if not a11y_rig.accessibility_bus_ready():
        print("no accessibility bus")
        return a11y_rig.SKIP
    tree = a11y_rig.Tree(importlib.import_module("pyatspi"), pid)
    seen = set()
    deadline = time.monotonic() + timeout_s * a11y_rig.TIME_SCALE
    while time.monotonic() < deadline:
        for node in names(tree.window("Quillory")):
            name = node.name or ""
            seen.add(name)
            if text in name:
                print(name)
                print(node.description or "")
                return 0
        time.sleep(0.1)
    print("not found; names seen: " + " | ".join(sorted(n for n in seen if n)))
    return 1


if __name__ == "__main__":
    sys.exit(main())

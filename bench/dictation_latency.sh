#!/usr/bin/env bash
# Dictation latency of the real program under the test rig (Xvfb, PulseAudio, espeak-ng speech):
# stop press to last typed character, split into its stages, on the tiny.en- and base.en-shaped
# generated models; start-up time, idle CPU and memory. See bench/dictation_latency.py.
#   bench/dictation_latency.sh [build folder (default build/default)] [dictations per model (5)]
# The build folder needs the targets quillory and receiver.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd) || exit 1
runs=${2:-5}
. "$root/scripts/lib/rig.sh"
trap rig_stop EXIT
rig_start >/dev/null || { echo "test rig failed to start" >&2; exit 1; }
python3 "$root/bench/dictation_latency.py" --build "$build" --runs "$runs"

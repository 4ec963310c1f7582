#!/usr/bin/env bash
# Dictation latency of the real program under the test rig (Xvfb, PulseAudio, espeak-ng speech):
# stop press to last typed character, split into its stages, on the tiny.en- and base.en-shaped
# generated models; start-up time, idle CPU and memory. See bench/dictation_latency.py.
#   bench/dictation_latency.sh [options] [build folder (default build/default)] [dictations per model (5)]
# Options (passed on to bench/dictation_latency.py):
#   --footprint=quick        idle CPU, memory and a 2-minute idle drift instead of 10 minutes
#   --footprint=only[-quick] the footprint figures alone, no dictations
#   --footprint=drift        the 10-minute idle drift alone
#   --footprint=none         the dictations alone
# The build folder needs the targets quillory and receiver.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
options=() positional=()
for arg in "$@"; do
  case $arg in
    --*) options+=("$arg") ;;
    *) positional+=("$arg") ;;
  esac
done
build=$(cd "${positional[0]:-$root/build/default}" && pwd) || exit 1
runs=${positional[1]:-5}
. "$root/scripts/lib/rig.sh"
trap rig_stop EXIT
rig_start >/dev/null || { echo "test rig failed to start" >&2; exit 1; }
python3 "$root/bench/dictation_latency.py" --build "$build" --runs "$runs" ${options[@]+"${options[@]}"}

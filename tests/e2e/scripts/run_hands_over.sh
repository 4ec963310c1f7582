#!/usr/bin/env bash
# run_hands_over.sh <source folder> <quillory executable>
# Starts the program under the rig's display in a private HOME, then runs `scripts/run
# toggle-recording` without a display and with every set-up, build and server tool replaced by a
# stand-in that records its call: the launch must reach the running instance and none of them may
# be called.
set -uo pipefail
source=$1 exe=$2
if [ -z "${DISPLAY:-}" ]; then
  echo "needs an X display (the test rig)"
  exit 77
fi
# scripts/run hands over with the executable of build/default; another build folder's program
# speaks the same protocol, but there has to be one.
if [ ! -x "$source/build/default/src/quillory" ]; then
  echo "scripts/run hands over with build/default/src/quillory, which is not built"
  exit 77
fi

scratch=$(mktemp -d /tmp/quillory-handover.XXXXXX)
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $1"
  for f in "$scratch"/*.out "$scratch"/*.err "$scratch/called"; do
    [ -s "$f" ] && { echo "--- $(basename "$f")"; tail -n 30 "$f"; }
  done
  exit 1
}

# wait_for <seconds> <file> <extended regex>
wait_for() {
  local deadline=$((SECONDS + $1))
  until grep -Eq "$3" "$2" 2>/dev/null; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

"$exe" >"$scratch/instance.out" 2>"$scratch/instance.err" &
pid=$!
wait_for 60 "$scratch/instance.out" '^\[Quillory\] Ready! Hotkeys active\.$' || fail "the instance did not get ready"

stand_ins="$scratch/bin"
mkdir "$stand_ins"
for tool in Xvfb Xorg xcompmgr openbox dbus-daemon pulseaudio cmake ninja npm apt-get dpkg-query; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$tool" "$scratch" >"$stand_ins/$tool"
  chmod +x "$stand_ins/$tool"
done

rc=0
env -u DISPLAY PATH="$stand_ins:$PATH" timeout 30 "$source/scripts/run" toggle-recording \
  >"$scratch/run.out" 2>"$scratch/run.err" || rc=$?
[ "$rc" = 0 ] || fail "scripts/run toggle-recording ended with $rc"
[ -e "$scratch/called" ] && fail "scripts/run started set-up, build or server tools for a hand-over"
[ -s "$scratch/run.out" ] && fail "scripts/run printed on standard output for a hand-over"
wait_for 10 "$scratch/instance.err" 'Recording started|recording control is not wired|Failed to start recording' ||
  wait_for 1 "$scratch/instance.out" 'Recording started|recording control is not wired|Failed to start recording' ||
  fail "the running instance did not get the toggle"
kill -0 "$pid" 2>/dev/null || fail "the running instance ended"
echo "toggle-recording reached the running instance; nothing was set up, built or started"

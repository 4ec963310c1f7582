#!/usr/bin/env bash
# no_change_rebuilds_nothing.sh <cmake> <source folder> <build folder>
# Configures and builds the program twice; the second build must find nothing to do (ninja says
# "no work to do"). The first round brings the folder up to date, whatever state it was in.
set -uo pipefail
cmake=$1 source=$2 build=$3
logs=$(mktemp -d /tmp/quillory-noop.XXXXXX)
trap 'rm -rf "$logs"' EXIT

fail() {
  echo "FAIL: $1"
  [ -n "${2:-}" ] && tail -n 40 "$2"
  exit 1
}

for round in 1 2; do
  "$cmake" -S "$source" -B "$build" >"$logs/configure$round.log" 2>&1 ||
    fail "configure (round $round) failed" "$logs/configure$round.log"
  "$cmake" --build "$build" --target quillory >"$logs/build$round.log" 2>&1 ||
    fail "build (round $round) failed" "$logs/build$round.log"
done

if ! grep -qx 'ninja: no work to do.' "$logs/build2.log"; then
  fail "configuring again and building with nothing changed did work:" "$logs/build2.log"
fi
echo "second configure and build: $(cat "$logs/build2.log")"

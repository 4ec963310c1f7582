#!/usr/bin/env bash
# release_builds_and_starts.sh <source folder> <build folder for the release>
# What a maintainer does, so that it cannot rot unnoticed: scripts/release with a minisign key made
# here for this run, protected by a password that is piped in, into a scratch folder, twice in a
# row (the second run builds nothing); a wrong password fails before the build. The package must
# be stripped and verify against the key, latest.json must name it; then the released program is
# started once, in a private HOME under the rig's display, until it says it is ready.
# The release build folder is kept between runs, so a later run only builds what changed.
set -uo pipefail
source=$1 build=$2
if [ -z "${DISPLAY:-}" ]; then
  echo "needs an X display (the test rig)"
  exit 77
fi
for tool in minisign strip readelf python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed"; exit 1; }
done

scratch=$(mktemp -d /tmp/quillory-release.XXXXXX)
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
  for f in "$scratch"/*.out "$scratch"/*.err; do
    [ -s "$f" ] && { echo "--- $(basename "$f")"; tail -n 40 "$f"; }
  done
  exit 1
}

# A throw-away key: nothing here may ever sign a real release. Its password is piped in, as a
# maintainer's password manager would; the build must leave it to the signer.
printf 'test horse\ntest horse\n' | minisign -G -p "$scratch/release.pub" -s "$scratch/release.key" \
  >"$scratch/keygen.out" 2>&1 || fail "minisign could not make a key"

version=$(sed -n 's/^project(quillory VERSION \([^ ]*\) .*/\1/p' "$source/CMakeLists.txt")
name="quillory-$version-linux-x86_64"
# Port 9 (discard) on loopback: the release asks it 30 s after start, long after this test ends.
release() {
  "$source/scripts/release" --secret-key "$scratch/release.key" --base-url http://127.0.0.1:9 \
    --out "$scratch/out" --build "$build" --jobs "$(nproc)" --allow-dirty
}
printf 'wrong horse\n' | release >"$scratch/wrong.out" 2>"$scratch/wrong.err" &&
  fail "a wrong password released"
grep -q "(wrong password?)" "$scratch/wrong.err" || fail "the wrong password was not named"
grep -q "^release: configure" "$scratch/wrong.out" && fail "the build started with a wrong password"
for run in 1 2; do
  started=$SECONDS
  printf 'test horse\n' | release >"$scratch/release.out" 2>"$scratch/release.err" || fail "scripts/release run $run failed"
  echo "scripts/release run $run took $((SECONDS - started)) s"
done

package="$scratch/out/$name"
[ -x "$package" ] || fail "no executable package $name"
readelf --sections "$package" | grep -q '\.symtab' && fail "the package is not stripped"
minisign -V -q -p "$scratch/release.pub" -m "$package" -x "$package.minisig" ||
  fail "the package does not verify against the key"
python3 - "$scratch/out/latest.json" "$version" "http://127.0.0.1:9/$name" <<'PY' || fail "latest.json is wrong"
import json, sys
description = json.load(open(sys.argv[1]))
assert description["version"] == sys.argv[2], description["version"]
assert description["platforms"]["linux-x86_64"]["url"] == sys.argv[3], description["platforms"]
PY

export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime"
unset XDG_DATA_HOME XDG_CONFIG_HOME
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
"$package" >"$scratch/program.out" 2>"$scratch/program.err" &
pid=$!
deadline=$((SECONDS + 120))
until grep -q '^\[Quillory\] Ready! Hotkeys active\.$' "$scratch/program.out" 2>/dev/null; do
  kill -0 "$pid" 2>/dev/null || fail "the released program ended before it was ready"
  ((SECONDS < deadline)) || fail "the released program was not ready within 120 s"
  sleep 0.2
done
echo "the released $version was built, signed, stripped and started to Ready"

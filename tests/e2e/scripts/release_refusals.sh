#!/usr/bin/env bash
# release_refusals.sh <source folder>
# scripts/release, copied into a small repository of its own: it refuses a work tree with changes
# that are not committed and a plain-http base URL that is not loopback before it builds anything;
# it warns when the release notes have no section for the version; and when a step fails, its own
# last line names the step.
set -uo pipefail
source=$1
command -v minisign >/dev/null || { echo "FAIL: minisign is not installed"; exit 1; }
command -v git >/dev/null || { echo "FAIL: git is not installed"; exit 1; }

scratch=$(mktemp -d /tmp/quillory-release-refusals.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $1"
  for f in "$scratch"/*.err; do [ -s "$f" ] && { echo "--- $(basename "$f")"; cat "$f"; }; done
  exit 1
}

repo="$scratch/repo"
mkdir -p "$repo/scripts" "$repo/web/src/settings/whats_new"
cp "$source/scripts/release" "$repo/scripts/release"
# A project whose configure step fails, with notes that know only an older version.
printf 'project(quillory VERSION 9.9.9 LANGUAGES NONE)\nmessage(FATAL_ERROR "no program here")\n' >"$repo/CMakeLists.txt"
printf 'const LINES = [\n  "## [0.1.0] — 2026-01-01",\n];\n' >"$repo/web/src/settings/whats_new/release_notes_text.ts"
git -C "$repo" init -q && git -C "$repo" add -A &&
  git -C "$repo" -c user.name=test -c user.email=test@invalid commit -qm start || fail "git could not commit"
minisign -G -W -p "$scratch/k.pub" -s "$scratch/k.key" >/dev/null 2>&1 || fail "minisign could not make a key"

release() { "$repo/scripts/release" --secret-key "$scratch/k.key" --out "$scratch/out" --build "$scratch/build" "$@"; }

touch "$repo/stray-file"
release --base-url https://updates.example.org >"$scratch/dirty.out" 2>"$scratch/dirty.err" &&
  fail "a dirty work tree was released"
grep -q "^release: the work tree has changes that are not committed" "$scratch/dirty.err" ||
  fail "no refusal of the dirty work tree"
grep -q "stray-file" "$scratch/dirty.err" || fail "the refusal does not list the change"
[ -e "$scratch/build" ] && fail "the dirty work tree was configured"
rm "$repo/stray-file"

for url in http://updates.example.org http://127.0.0.1.example.org; do
  release --base-url "$url" >"$scratch/http.out" 2>"$scratch/http.err" && fail "$url was accepted"
  grep -q "^release: the base URL must be https" "$scratch/http.err" || fail "$url was not refused as plain http"
done
[ -e "$scratch/build" ] && fail "a refused base URL was configured"

release --base-url http://127.0.0.1:8080 >"$scratch/step.out" 2>"$scratch/step.err" && fail "the broken project released"
grep -q "^release: warning: the release notes .* have no section \"## \[9.9.9\]\"" "$scratch/step.err" ||
  fail "no warning about the missing release notes"
last=$(tail -n 1 "$scratch/step.err")
[[ "$last" == 'release: the step "configure the release build" failed (exit 1); see the lines above' ]] ||
  fail "the last line does not name the failed step: $last"
echo "refused a dirty tree and plain http, warned about the notes, named the failed step"

#!/usr/bin/env bash
# release_refusals.sh <source folder>
# scripts/release, copied into a small repository of its own: it refuses a work tree with changes
# that are not committed, a plain-http base URL that is not loopback, an output folder in the work
# tree that git does not ignore, and a wrong key password, all before it builds anything; it warns
# when the release notes have no section for the version; when a step fails, its own last line
# names the step and nothing unsigned is left in the output folder. A tiny program of the same
# shape stands in for the real one, so the script runs to the end in seconds: twice in a row from
# one checkout into dist/ in it, with the password piped, and the build never sees that password.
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
# A project with notes that know only an older version. Its configure step fails when asked to,
# and records what it could read from standard input; its "program" is a C program, or a text
# file that strip refuses.
cat >"$repo/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(quillory VERSION 9.9.9 LANGUAGES C)
if(DEFINED ENV{FAKE_BROKEN})
  message(FATAL_ERROR "no program here")
endif()
execute_process(COMMAND sh -c "cat > '${CMAKE_BINARY_DIR}/stdin-seen.txt'" TIMEOUT 10)
add_subdirectory(src)
CMAKE
mkdir -p "$repo/src"
cat >"$repo/src/CMakeLists.txt" <<'CMAKE'
if(DEFINED ENV{FAKE_NOT_ELF})
  add_custom_target(quillory COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/main.c ${CMAKE_CURRENT_BINARY_DIR}/quillory)
else()
  add_executable(quillory main.c)
endif()
CMAKE
printf 'int main(void) { return 0; }\n' >"$repo/src/main.c"
printf '/dist/\n' >"$repo/.gitignore"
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

FAKE_BROKEN=1 release --base-url http://127.0.0.1:8080 >"$scratch/step.out" 2>"$scratch/step.err" </dev/null &&
  fail "the broken project released"
grep -q "^release: warning: the release notes .* have no section \"## \[9.9.9\]\"" "$scratch/step.err" ||
  fail "no warning about the missing release notes"
last=$(tail -n 1 "$scratch/step.err")
[[ "$last" == 'release: the step "configure the release build" failed (exit 1); see the lines above' ]] ||
  fail "the last line does not name the failed step: $last"

# A key with a password, as a maintainer's is.
printf 'right horse\nright horse\n' | minisign -G -p "$scratch/p.pub" -s "$scratch/p.key" >/dev/null 2>&1 ||
  fail "minisign could not make a key with a password"
release_in() {
  local out=$1
  shift
  "$repo/scripts/release" --secret-key "$scratch/p.key" --base-url http://127.0.0.1:8080 --out "$out" \
    --build "$scratch/build" "$@"
}
rm -rf "$scratch/build"

release_in "$repo/out" >"$scratch/inside.out" 2>"$scratch/inside.err" </dev/null && fail "an output folder git sees was used"
grep -q "^release: the output folder '$repo/out' is inside the work tree and not ignored by git" "$scratch/inside.err" ||
  fail "no refusal of an output folder that git does not ignore"
{ [ -e "$scratch/build" ] || [ -e "$repo/out" ]; } && fail "the refused output folder was configured or made"

printf 'wrong horse\n' | release_in "$repo/dist" >"$scratch/wrong.out" 2>"$scratch/wrong.err" &&
  fail "a wrong password released"
grep -q "^release: could not read the secret key '$scratch/p.key' (wrong password?)" "$scratch/wrong.err" ||
  fail "no refusal of the wrong password"
[ -e "$scratch/build" ] && fail "the build started before the password was known to be wrong"
release_in "$repo/dist" --public-key "$scratch/p.pub" >"$scratch/nopass.out" 2>"$scratch/nopass.err" </dev/null &&
  fail "a key with a password signed without one"
grep -q "^release: the secret key needs a password: none was given on standard input" "$scratch/nopass.err" ||
  fail "no refusal of a missing password"
[ -e "$scratch/build" ] && fail "the build started without the password"
release_in "$repo/dist" --public-key "$scratch/k.pub" >"$scratch/otherpub.out" 2>"$scratch/otherpub.err" <<<'right horse' &&
  fail "a public key of another pair was accepted"
grep -q "^release: the public key '$scratch/k.pub' does not belong to the secret key" "$scratch/otherpub.err" ||
  fail "no refusal of the mismatched public key"

# Twice in a row from one checkout, into dist/ inside it, the password piped.
for run in 1 2; do
  printf 'right horse\n' | release_in "$repo/dist" >"$scratch/run$run.out" 2>"$scratch/run$run.err" ||
    fail "release run $run failed"
  minisign -V -q -p "$scratch/p.pub" -m "$repo/dist/quillory-9.9.9-linux-x86_64" \
    -x "$repo/dist/quillory-9.9.9-linux-x86_64.minisig" || fail "run $run: the package does not verify"
  [ -s "$scratch/build/stdin-seen.txt" ] && fail "run $run: the build read standard input: $(cat "$scratch/build/stdin-seen.txt")"
  [ -z "$(git -C "$repo" status --porcelain)" ] || fail "run $run left the work tree changed: $(git -C "$repo" status --porcelain)"
done
[ "$(ls -A "$repo/dist" | sort | tr '\n' ' ')" = "latest.json quillory-9.9.9-linux-x86_64 quillory-9.9.9-linux-x86_64.minisig " ] ||
  fail "dist/ holds more or less than the release: $(ls -A "$repo/dist")"

# A step after the build fails: the output folder gets nothing of this run.
printf 'right horse\n' | FAKE_NOT_ELF=1 release_in "$repo/dist/failed" >"$scratch/strip.out" 2>"$scratch/strip.err" &&
  fail "a program strip refuses was released"
[[ "$(tail -n 1 "$scratch/strip.err")" == 'release: the step "strip the program" failed'* ]] ||
  fail "the failed strip step is not named: $(tail -n 1 "$scratch/strip.err")"
[ -z "$(ls -A "$repo/dist/failed")" ] || fail "a failed release left files behind: $(ls -A "$repo/dist/failed")"
echo "refused a dirty tree, plain http, an output folder git sees and wrong or missing passwords before" \
  "building; warned about the notes; named the failed step and left nothing behind; released twice in a row"

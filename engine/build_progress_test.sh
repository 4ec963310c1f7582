#!/bin/sh
# Runs build_progress.sh on recorded ninja output and compares the progress lines it prints.
# Exits non-zero and shows both versions when a case differs.
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

# check <case name> <ninja output> <expected progress lines>
check() {
  printf '%s' "$2" >"$scratch/input"
  rm -f "$scratch/log"
  actual=$(sh "$here/build_progress.sh" L "$scratch/log" cat "$scratch/input" 2>&1 >/dev/null)
  if [ "$actual" != "$3" ]; then
    printf 'FAIL %s\n--- expected\n%s\n--- actual\n%s\n' "$1" "$3" "$actual"
    failed=1
  fi
  if ! cmp -s "$scratch/input" "$scratch/log"; then
    printf 'FAIL %s: the log does not hold the whole output\n' "$1"
    failed=1
  fi
}

check "one run: a line per tenth" \
'[1/20] a
[2/20] b
[3/20] c
[10/20] d
[20/20] e
' \
'L: 2 of 20 steps done
L: 10 of 20 steps done
L: 20 of 20 steps done'

check "a second run with a new total counts again from zero" \
'[1/2] generate
[2/2] generate
Re-running the build
[1/10] a
[5/10] b
[10/10] c
' \
'L: 1 of 2 steps done
L: 2 of 2 steps done
L: 1 of 10 steps done
L: 5 of 10 steps done
L: 10 of 10 steps done'

check "a second run with the same total counts again too" \
'[1/4] a
[4/4] b
[1/4] c
[2/4] d
' \
'L: 1 of 4 steps done
L: 4 of 4 steps done
L: 1 of 4 steps done
L: 2 of 4 steps done'

check "other lines and malformed counts print nothing" \
'-- Configuring
[x/10] odd
[3/0] zero
' \
''

printf 'exit 3\n' >"$scratch/fail.sh"
sh "$here/build_progress.sh" L "$scratch/log" sh "$scratch/fail.sh" 2>/dev/null
status=$?
if [ "$status" -ne 3 ]; then
  printf 'FAIL the command'"'"'s exit code: expected 3, got %s\n' "$status"
  failed=1
fi

exit $failed

#!/bin/sh
# build_progress.sh <label> <log> <command...>
# Runs a build command with all its output appended to <log> and prints, on standard error, a line
# each time another tenth of the build's steps has finished (from ninja's "[done/total]" lines),
# so a configure that builds the speech engine shows it is moving. Exits with the command's code.
# One command can run ninja more than once (the engine's build first runs a two-step generator
# pass), so the tenths count again from zero when a run with a new total starts.
label=$1 log=$2
shift 2
status_file="$log.status"
rm -f "$status_file"

{
  "$@" 2>&1
  echo $? >"$status_file"
} | {
  shown=0 run_total=0 last_done=0
  while IFS= read -r line; do
    printf '%s\n' "$line" >>"$log"
    case $line in
      \[[0-9]*/[0-9]*\]*)
        rest=${line#\[}
        done_steps=${rest%%/*}
        rest=${rest#*/}
        total=${rest%%\]*}
        case $done_steps$total in *[!0-9]*) continue ;; esac
        [ "$total" -gt 0 ] || continue
        # Ninja numbers each run's steps from 1, so a count going back also means a new run.
        if [ "$total" -ne "$run_total" ] || [ "$done_steps" -lt "$last_done" ]; then
          run_total=$total shown=0
        fi
        last_done=$done_steps
        tenth=$((done_steps * 10 / total))
        if [ "$tenth" -gt "$shown" ]; then
          shown=$tenth
          printf '%s: %s of %s steps done\n' "$label" "$done_steps" "$total" >&2
        fi
        ;;
    esac
  done
}
status=$(cat "$status_file" 2>/dev/null || echo 1)
rm -f "$status_file"
exit "$status"

# need_tool <command> <Debian package> <who>: fails with a line naming the missing command and the
# package that provides it, so a failure never reads as a bare "command not found".
need_tool() {
  command -v "$1" >/dev/null 2>&1 && return 0
  printf '[%s] %s not found: install the Debian package %s (./scripts/setup installs it)\n' "$3" "$1" "$2" >&2
  return 1
}

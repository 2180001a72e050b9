#!/usr/bin/env bash
# cmake/wine-run finds the build tree's Wine prefix from wherever it is run,
# or refuses, and never makes a prefix outside a build tree. Wine itself is
# replaced by a stand-in that prints the prefix it was given.
#
#   wine_run_test.sh WINE_RUN
set -euo pipefail
wine_run=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

mkdir -p "$work/bin" "$work/tree/build/cli" "$work/outside/sub"
touch "$work/tree/build/CMakeCache.txt" "$work/tree/build/cli/program.exe"
for tool in wineboot wineserver; do
  printf '#!/bin/sh\nexit 0\n' >"$work/bin/$tool"
done
# shellcheck disable=SC2016  # expanded by the stand-in, not here
printf '#!/bin/sh\n[ "$1" = reg ] || echo "prefix=$WINEPREFIX"\n' >"$work/bin/wine"
chmod +x "$work/bin/"*

# Runs wine-run in folder $1 with the arguments after it; its output in
# $out, its status in $status.
run_in() {
  local dir=$1
  shift
  status=0
  out=$(cd "$dir" && env -u WINEPREFIX -u KITSPAN_WINE_BUILD_DIR PATH="$work/bin:$PATH" \
    "$wine_run" "$@" 2>&1) || status=$?
}
expect_prefix() {
  local what=$1 wanted=$2
  [ "$status" = 0 ] || fail "$what: exit $status: $out"
  [ "$out" = "prefix=$wanted" ] || fail "$what: $out, not prefix=$wanted"
}
expected="$(cd "$work/tree/build" && pwd -P)/wineprefix"

run_in "$work/tree/build/cli" ./program.exe
expect_prefix "from inside the build tree" "$expected"
run_in "$work/tree" build/cli/program.exe
expect_prefix "from the source tree, the program's path given" "$expected"
run_in "$work/outside/sub" "$work/tree/build/cli/program.exe"
expect_prefix "from elsewhere, the program's full path given" "$expected"
status=0
out=$(cd "$work/outside" && env -u WINEPREFIX PATH="$work/bin:$PATH" \
  KITSPAN_WINE_BUILD_DIR="$work/tree/build/cli" "$wine_run" regsvr32 2>&1) || status=$?
expect_prefix "KITSPAN_WINE_BUILD_DIR" "$expected"

# Outside every build tree, with a program that is no path: refused, and no
# prefix made anywhere.
rm -rf "$work/tree/build/wineprefix" "$work/tree/build/wineprefix.lock"
run_in "$work/outside/sub" regsvr32 /s
[ "$status" = 2 ] || fail "outside a build tree: exit $status, not 2: $out"
case "$out" in
  *"wine-run: neither the working directory nor regsvr32 is in a build tree"*) ;;
  *) fail "outside a build tree: $out" ;;
esac
made=$(find "$work" -name 'wineprefix*')
[ -z "$made" ] || fail "a prefix was made: $made"

if [ "$failures" = 0 ]; then echo PASS; else exit 1; fi

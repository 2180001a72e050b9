#!/usr/bin/env bash
# The COM benchmark removes the company folder a run cut short left in the
# temporary folder (its process gone), runs, and leaves no folder behind.
#
#   com_benchmark_test.sh WINE_RUN COM_BENCHMARK
set -euo pipefail
wine_run=$1
benchmark=$2

temp_windows=$("$wine_run" cmd /c 'echo %TEMP%' | tr -d '\r')
temp=$("$wine_run" winepath -u "$temp_windows" | tr -d '\r')
temp=${temp%/}
[ -d "$temp" ] || { echo "FAIL: no temporary folder at $temp"; exit 1; }

# No process has this number (Windows numbers processes in fours).
stale="$temp/kitspan-com-bench-4294967292"
mkdir -p "$stale/served"
echo left >"$stale/served/setup.dta"

"$wine_run" "$benchmark" 20 || { echo "FAIL: the benchmark failed"; exit 1; }
[ ! -e "$stale" ] || { echo "FAIL: the stale folder is still there"; exit 1; }
left=$(find "$temp" -maxdepth 1 -name 'kitspan-com-bench-*')
[ -z "$left" ] || { echo "FAIL: the run left $left"; exit 1; }
echo PASS

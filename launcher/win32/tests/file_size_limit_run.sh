#!/usr/bin/env bash
# Runs one GoogleTest case of a Wine test program under a limit on the size of
# the files its processes write (ulimit -f), which stops a write part-way as a
# full drive does: past the limit a write fails with EFBIG, and Wine reports
# it as a failed write. The prefix is made first without the limit, since
# making it writes larger files. The case must run and pass; a skip fails.
# Usage: file_size_limit_run.sh WINE_RUN PREFIX LIMIT_KIB PROGRAM GTEST_FILTER
set -euo pipefail
wine_run=$1
prefix=$2
limit_kib=$3
program=$4
filter=$5

"$wine_run" "$prefix" cmd /c exit
output=$(
  trap '' XFSZ
  ulimit -f "$limit_kib"
  TW_TEST_FILE_SIZE_LIMIT=$((limit_kib * 1024)) "$wine_run" "$prefix" "$program" \
    --gtest_filter="$filter" 2>&1
) || status=$?
echo "$output"
[[ ${status:-0} -eq 0 ]] || exit "$status"
if ! grep -q '^\[       OK \]' <<<"$output"; then
  echo "file_size_limit_run: $filter did not run and pass" >&2
  exit 1
fi

#!/usr/bin/env bash
# Runs GoogleTest cases of a Wine test program with a small drive: a tmpfs of
# SIZE_KIB mounted in a mount namespace of its own, its Windows path in
# TW_TEST_SMALL_DRIVE. Making the namespace needs root or unprivileged user
# namespaces; where neither is there the script exits with 77, which ctest
# counts as a skip. Wine's server opens the files, so it must see the mount:
# the prefix's server is waited for, and a new one starts inside.
# Usage: small_drive_run.sh WINE_RUN PREFIX SIZE_KIB PROGRAM GTEST_FILTER
set -euo pipefail
wine_run=$1
prefix=$2
size_kib=$3
program=$4
filter=$5

mount_point=$(mktemp -d)
trap 'rmdir "$mount_point" 2>/dev/null || true' EXIT
namespace=()
for candidate in "unshare -m --propagation private" "unshare -r -m --propagation private"; do
  read -r -a words <<<"$candidate"
  if "${words[@]}" mount -t tmpfs -o size=1m tmpfs "$mount_point" 2>/dev/null; then
    namespace=("${words[@]}")
    break
  fi
done
if ((${#namespace[@]} == 0)); then
  echo "small_drive_run: no mount namespace can be made here (needs root or user namespaces)"
  exit 77
fi

"$wine_run" "$prefix" cmd /c exit
WINEPREFIX=$prefix /usr/lib/wine/wineserver -w
windows_path="Z:${mount_point//\//\\}"
output=$("${namespace[@]}" bash -c '
  mount -t tmpfs -o size="$1"k tmpfs "$2" &&
  TW_TEST_SMALL_DRIVE="$3" "$4" "$5" "$6" --gtest_filter="$7" 2>&1' \
  small-drive "$size_kib" "$mount_point" "$windows_path" "$wine_run" "$prefix" "$program" \
  "$filter") || status=$?
echo "$output"
[[ ${status:-0} -eq 0 ]] || exit "$status"
if ! grep -q '^\[       OK \]' <<<"$output"; then
  echo "small_drive_run: $filter did not run and pass" >&2
  exit 1
fi

#!/usr/bin/env bash
# Runs GoogleTest cases of a Wine test program where a drive has little room,
# in one of two ways:
#   file-size-limit KIB: a limit on the size of the files its processes write
#     (ulimit -f), which stops a write part-way as a full drive does: past the
#     limit a write fails with EFBIG, which Wine reports as a failed write.
#     TW_TEST_FILE_SIZE_LIMIT holds the limit in bytes.
#   small-drive KIB: a tmpfs of that size, mounted in a mount namespace of its
#     own, its Windows path in TW_TEST_SMALL_DRIVE. The namespace needs root or
#     unprivileged user namespaces; where neither is there the script exits
#     with 77, which ctest counts as a skip. Wine's server opens the files, so
#     it must see the mount: the prefix's server is waited for, and a new one
#     starts inside.
# The prefix is made first without either, since making it writes large files.
# The cases must run and pass; a skip inside fails.
# Usage: full_drive_run.sh MODE KIB WINE_RUN PREFIX PROGRAM GTEST_FILTER
set -euo pipefail
mode=$1
kib=$2
wine_run=$3
prefix=$4
program=$5
filter=$6

"$wine_run" "$prefix" cmd /c exit
case $mode in
  file-size-limit)
    output=$(
      trap '' XFSZ
      ulimit -f "$kib"
      TW_TEST_FILE_SIZE_LIMIT=$((kib * 1024)) "$wine_run" "$prefix" "$program" \
        --gtest_filter="$filter" 2>&1
    ) || status=$?
    ;;
  small-drive)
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
      echo "full_drive_run: no mount namespace can be made here (needs root or user namespaces)"
      exit 77
    fi
    WINEPREFIX=$prefix /usr/lib/wine/wineserver -w
    output=$("${namespace[@]}" bash -c '
      mount -t tmpfs -o size="$1"k tmpfs "$2" &&
      TW_TEST_SMALL_DRIVE="$3" "$4" "$5" "$6" --gtest_filter="$7" 2>&1' \
      small-drive "$kib" "$mount_point" "Z:${mount_point//\//\\}" "$wine_run" "$prefix" \
      "$program" "$filter") || status=$?
    ;;
  *)
    echo "full_drive_run: unknown mode $mode" >&2
    exit 2
    ;;
esac
echo "$output"
[[ ${status:-0} -eq 0 ]] || exit "$status"
if ! grep -q '^\[       OK \]' <<<"$output"; then
  echo "full_drive_run: $filter did not run and pass" >&2
  exit 1
fi

#!/usr/bin/env bash
# PlayTarnwell.exe installed in a folder whose path is longer than 260
# characters, started by Wine itself as a player's launcher is (Wine's
# CreateProcessW cannot start a program there, so this is no in-Wine test):
# every file it writes at start goes into its own folder, none into the folder
# that its name cut to 260 characters would point to, and nothing else appears
# beside the installation.
# Usage: long_install_path_test.sh WINE_RUN PREFIX PLAYTARNWELL_EXE
set -euo pipefail
source "$(dirname "$0")/../../../scripts/common.sh"
wine_run=$1
prefix=$2
launcher=$3

root=$(mktemp -d)
pid=
cleanup() {
  if [[ -n $pid ]]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$root"
}
trap cleanup EXIT

outer=$root/$(printf 'p%.0s' {1..120})
inner=$outer/$(printf 'i%.0s' {1..120})
install=$inner/install
mkdir -p "$install/assets"
cp "$launcher" "$install/PlayTarnwell.exe"
printf 'launcher_native_offer_v2 = no\r\n' >"$install/launcher.ini"

"$wine_run" "$prefix" "$install/PlayTarnwell.exe" >/dev/null 2>&1 &
pid=$!
# The start writes its files, then shows its window (Wine gives it the process id started
# here): once the window is shown, the start has written all it writes.
shown=no
deadline=$((SECONDS + 60))
while ((SECONDS < deadline)) && kill -0 "$pid" 2>/dev/null; do
  if window_of_process "$pid" "Tarnwell Recompilation v" >/dev/null; then
    shown=yes
    break
  fi
  sleep 0.1
done

passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    failed=$((failed + 1))
  fi
}
check "the launcher's window is shown within 60 s" test $shown = yes
check "launcher.ini records the language" grep -q "launcher_language = en" "$install/launcher.ini"
check "the icon sets are written" test -f "$install/prompts/ps_outline/Cross.png"
check "the overlays are written" test -f "$install/textures/51AA9FBD20140C6D.overlay.png"
check "nothing beside the installation" test "$(ls -A "$inner")" = install
check "nothing in the folder above" test "$(ls -A "$outer")" = "$(basename "$inner")"
echo "$passed passed, $failed failed"
[[ $failed == 0 ]]

#!/usr/bin/env bash
# PlayTarnwell.exe installed in a folder whose path is longer than 260
# characters, started by Wine itself as a player's launcher is (Wine's
# CreateProcessW cannot start a program there, so this is no in-Wine test):
# every file it writes at start goes into its own folder, none into the folder
# that its name cut to 260 characters would point to, and nothing else appears
# beside the installation.
# Usage: long_install_path_test.sh WINE_RUN PREFIX PLAYTARNWELL_EXE
set -euo pipefail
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
# The second overlay is the last file the start writes before its window.
last=textures/51AA9FBD20140C6D.overlay.png
for _ in $(seq 600); do
  [[ -f $install/$last || -f $outer/$last || -f $inner/$last ]] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep 1

failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failed=$((failed + 1))
  fi
}
check "launcher.ini records the language" grep -q "launcher_language = en" "$install/launcher.ini"
check "the icon sets are written" test -f "$install/prompts/ps_outline/Cross.png"
check "the overlays are written" test -f "$install/$last"
check "nothing beside the installation" test "$(ls -A "$inner")" = install
check "nothing in the folder above" test "$(ls -A "$outer")" = "$(basename "$inner")"
echo "$((5 - failed)) passed, $failed failed"
[[ $failed == 0 ]]

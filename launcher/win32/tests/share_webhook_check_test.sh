#!/usr/bin/env bash
# The build's check of TW_SHADER_SHARE_WEBHOOK (tw_share_webhook_check): the
# launcher's own reader decides, so a build never ships an address that the
# launcher ignores. Usage: share_webhook_check_test.sh WINE_RUN PREFIX TOOL
set -euo pipefail
wine_run=$1
prefix=$2
tool=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

id=9542555034910654912
token=pdzPaEMM1ZA7V0FhHVJWDBt2hWdQZUm14QhoxhLPAbQcEFUV2fsjGHb6HrlEOS47WgjK
valid=https://discord.example/api/webhooks/$id/$token
# label | given file's contents | expected exit code
cases=(
  "valid|$valid"$'\n'"|0"
  "with a port|https://localhost:8443/api/webhooks/$id/$token"$'\n'"|0"
  "an id of 18 digits|https://discord.example/api/webhooks/${id:1}/$token"$'\n'"|1"
  "a token of 67 characters|https://discord.example/api/webhooks/$id/${token:1}"$'\n'"|1"
  "plain http|http://discord.example/api/webhooks/$id/$token"$'\n'"|1"
  "another path|https://discord.example/webhooks/$id/$token"$'\n'"|1"
  "a second line|$valid"$'\n'"x"$'\n'"|1"
  "a trailing blank|$valid "$'\n'"|1"
)
failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r -d '' label given expected <<<"$entry" || true
  expected=${expected//$'\n'/}
  printf '%s' "$given" >"$work/given"
  rm -f "$work/endpoint"
  status=0
  (cd "$work" && "$wine_run" "$prefix" "$tool" given endpoint 2>"$work/stderr") || status=$?
  if [[ $status -ne $expected ]]; then
    echo "FAIL $label: exit $status, expected $expected; $(cat "$work/stderr")"
    failures=$((failures + 1))
  elif [[ $expected -eq 0 && "$(cat "$work/endpoint")"$'\n' != "$given" ]]; then
    echo "FAIL $label: the endpoint file holds '$(cat "$work/endpoint")'"
    failures=$((failures + 1))
  elif [[ $expected -ne 0 && ( -e "$work/endpoint" || ! -s "$work/stderr" ) ]]; then
    echo "FAIL $label: refused without a message, or with an endpoint file"
    failures=$((failures + 1))
  else
    echo "ok   $label"
  fi
done
exit $((failures > 0))

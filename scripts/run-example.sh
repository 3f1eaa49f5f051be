#!/usr/bin/env bash
# The main job on the bundled examples: builds the plug-in and the translator, then translates the
# example IETF policy to native and the native configuration and counters back to IETF.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target ymap-nacm ymap_ietf_nacm >/dev/null
tool="$root/build/lib/ymap-nacm"
ex="$root/examples"

run() {
  echo "== ymap-nacm $*"
  "$tool" "$@"
  echo
}
run exports
run to-native "$ex/ietf-policy.xml"
run to-native --paths "$ex/ietf-policy.xml"
run to-native "$ex/ietf-read-filter.xml"
run to-native "$ex/ietf-delete-edit.xml"
run to-ietf "$ex/native-config.xml"
run to-ietf --kind get "$ex/native-counters.xml"

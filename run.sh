#!/usr/bin/env bash
# Installs what is missing, builds, then shows the tool at work: for now a new document of the
# default actuator type is made in a temporary folder and printed.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps
cmake --preset default >/dev/null
cmake --build --preset default
bin=build/default/bin
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bin/krnt20ctl" new "$tmp/KRN1.krd"
"$bin/krnt20ctl" show "$tmp/KRN1.krd"

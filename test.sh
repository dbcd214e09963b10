#!/usr/bin/env bash
# Installs what is missing, builds with the default preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default -j "$(nproc)"

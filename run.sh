#!/usr/bin/env bash
# Installs what is missing, builds, and starts the desktop program with a virtual controller at
# address 00 on COM1 (krnt20 --demo; the saved settings are neither used for the port nor changed).
#
# Without a display the demo runs for a few seconds on a virtual X server instead: it connects to
# the virtual controller at once, reads it, saves a picture of the main window and ends; the
# picture's path is printed. KRN_SCREENSHOT names another file for it.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps
cmake --preset default >/dev/null
cmake --build --preset default
bin=build/default/bin

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$bin/krnt20" --demo "$@"
fi

shot=$(realpath -m "${KRN_SCREENSHOT:-build/default/krnt20-demo.png}")
echo "run.sh: no display; running krnt20 --demo on a virtual X server for a few seconds"
xvfb-run -a -s "-screen 0 1280x900x24" \
    "$bin/krnt20" --demo --connect --screenshot "$shot" --delay 5000 "$@"
echo "run.sh: the main window is in $shot"

#!/usr/bin/env bash
# Runs a test program and leaves out the one warning the offscreen platform
# prints for every window a test shows ("This plugin does not support
# propagateSizeHints()"): hundreds of them would bury a failure's own lines.
# The program's exit status is the script's.
"$@" 2>&1 | grep --line-buffered -v -F 'This plugin does not support propagateSizeHints()'
exit "${PIPESTATUS[0]}"

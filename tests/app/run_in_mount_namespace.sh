#!/bin/sh
# Runs a test program in a user and mount namespace of its own, where it may
# mount scratch file systems (a second volume, a read-only one) that no other
# process sees; VELMORIN_TEST_PRIVATE_MOUNTS=1 tells it so. Where the system
# allows no such namespace, the program runs as it is and skips what needs one.
if unshare --user --map-root-user --mount --propagation private true 2>/dev/null; then
  exec unshare --user --map-root-user --mount --propagation private env VELMORIN_TEST_PRIVATE_MOUNTS=1 "$@"
fi
exec "$@"

// The engine's shared library. Its exported surface is the bridge's C entry
// points; the modules linked in behind it are internal.

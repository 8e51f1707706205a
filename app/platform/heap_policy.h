#pragma once
// How the process's heap keeps the memory it is given back. A chart's
// preview passes through buffers of a few megabytes (the engine's drawing,
// its picture, the reply, the decoded image), each freed within a moment;
// by default the C library hands such memory back to the system as soon as
// it is freed and takes fresh pages for the next one, and every fresh 4 KiB
// page costs a fault on its first write, thousands of them for each preview
// while a chart opens. Call before the first thread starts.

namespace velmorin::app {

// On glibc: blocks up to 32 MiB come from the heap rather than a mapping of
// their own, up to 64 MiB freed at the top of a heap stay for the next
// blocks, and the threads share two heaps, so that memory one thread frees
// serves the next allocation of another. Elsewhere it does nothing.
void keepFreedHeapForReuse();

}  // namespace velmorin::app

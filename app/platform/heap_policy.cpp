#include "app/platform/heap_policy.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velmorin::app {

void keepFreedHeapForReuse() {
#if defined(__GLIBC__)
  // Setting either threshold fixes both (the library otherwise raises them as
  // large blocks are freed), so both are given.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // One heap per thread (the default, up to eight per processor) leaves a
  // block freed on the UI thread or a decoding thread to the heap of the
  // engine's worker that made it, cold for whichever worker draws next.
  mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace velmorin::app

#include "host/files/image_heap.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
// Room for two disks' bytes and models, and a huge page's worth to align it.
constexpr std::size_t heapRoom = 10u << 20;

// Where the heap's room starts below its first huge page. Held for the
// run, never touched: it only keeps the blocks the images take above it.
// Volatile, or the compiler drops a block that nothing reads.
void* volatile belowHugePages = nullptr;

// A block larger than any image's (the flux of a long track) is a mapping
// of its own, given back when it is dropped: held in the heap of each
// thread that read one, many of them would stay for the run.
constexpr int largestHeapBlock = 4 << 20;

}  // namespace

void prepareImageHeap() {
    // A whole image comes from the heap too, not a mapping of its own that
    // is given back when it is dropped; and nothing is trimmed off the top.
    // So does the room, which is larger than any image, before the bound
    // for later blocks is set.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // Set last, whatever the room came to.
    struct LaterBlocks {
        ~LaterBlocks() { mallopt(M_MMAP_THRESHOLD, largestHeapBlock); }
    } laterBlocks;
    // The room is taken by one block, which grows the heap once, and given
    // back. malloc hands out the freed room from its start on, so the part
    // below the first huge-page boundary is taken again and held, and what
    // the images take next starts on that boundary.
    void* room = std::malloc(heapRoom);
    if (room == nullptr) return;
    const auto start = reinterpret_cast<std::uintptr_t>(room);
    const std::uintptr_t from = (start + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t to = (start + heapRoom) & ~(hugePage - 1);
    const bool advised = to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) == 0;
    std::free(room);
    // A block's header is two words before it: the held block ends just
    // short of the boundary, so the next one's header does too.
    constexpr std::size_t header = 2 * sizeof(std::size_t);
    if (advised && from - start > 2 * header) belowHugePages = std::malloc(from - start - 2 * header);
}

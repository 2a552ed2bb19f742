/*
 * Implements three heaps behind the Heap interface: DefaultHeap calls the C library, OSHeap calls
 * glibc's __libc_ entry points directly, and DebugPageHeap maps pages of its own for every block.
 * The first two have no native aligned realloc, so their ReallocAligned allocates, copies and
 * frees through MoveBlock. DebugPageHeap places each block at the end of its readable pages, with
 * a 16-byte header just before it and one no-access guard page after it. On free it makes the
 * whole mapping no-access and parks it in a fixed ring, and Shutdown unmaps everything still
 * parked.
 */
#include "kernel/heap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

// glibc's own allocation functions, which stay in place even when malloc is interposed.
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* p);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace KST {

namespace {

size_t RoundUp(size_t value, size_t multiple) { return (value + multiple - 1) / multiple * multiple; }

bool IsPowerOfTwo(size_t value) { return value != 0 && (value & (value - 1)) == 0; }

size_t ValidAlignment(size_t alignment) {
    // posix_memalign rejects alignments that are not powers of two or are below sizeof(void*), so
    // 0, 4 or 24 fall back to alignof(std::max_align_t).
    return IsPowerOfTwo(alignment) && alignment >= sizeof(void*) ? alignment : alignof(std::max_align_t);
}

// Moves a block to new memory from `alloc`, copying what fits.
template <typename AllocFn, typename FreeFn>
void* MoveBlock(void* p, size_t oldSize, size_t size, AllocFn alloc, FreeFn release) {
    // On failure p is left untouched and still belongs to the caller; only the smaller of the two
    // sizes is copied, so shrinking truncates.
    void* moved = alloc(size);
    if (moved == nullptr) {
        return nullptr;
    }
    if (p != nullptr) {
        std::memcpy(moved, p, oldSize < size ? oldSize : size);
        release(p);
    }
    return moved;
}

}  // namespace

// --- DefaultHeap ---

void* DefaultHeap::Alloc(size_t size) { return std::malloc(size); }

void* DefaultHeap::AllocAligned(size_t size, size_t alignment) {
    void* p = nullptr;
    return posix_memalign(&p, ValidAlignment(alignment), size) == 0 ? p : nullptr;
}

size_t DefaultHeap::GetSize(const void* p) { return p != nullptr ? malloc_usable_size(const_cast<void*>(p)) : 0; }

size_t DefaultHeap::GetSizeAligned(const void* p, size_t /*alignment*/) { return GetSize(p); }

void DefaultHeap::Free(void* p) { std::free(p); }

void DefaultHeap::FreeAligned(void* p) { std::free(p); }

void* DefaultHeap::Realloc(void* p, size_t size) { return std::realloc(p, size); }

void* DefaultHeap::ReallocAligned(void* p, size_t size, size_t alignment) {
    if (size == 0) {
        FreeAligned(p);
        return nullptr;
    }
    // With p null, GetSize gives 0 and this becomes a plain aligned allocation.
    return MoveBlock(
        p, GetSize(p), size, [&](size_t n) { return AllocAligned(n, alignment); }, [&](void* q) { FreeAligned(q); });
}

// --- OSHeap ---

void* OSHeap::Alloc(size_t size) { return __libc_malloc(size); }

void* OSHeap::AllocAligned(size_t size, size_t alignment) { return __libc_memalign(ValidAlignment(alignment), size); }

void OSHeap::Free(void* p) { __libc_free(p); }

void OSHeap::FreeAligned(void* p) { __libc_free(p); }

void* OSHeap::Realloc(void* p, size_t size) { return __libc_realloc(p, size); }

void* OSHeap::ReallocAligned(void* p, size_t size, size_t alignment) {
    if (size == 0) {
        FreeAligned(p);
        return nullptr;
    }
    return MoveBlock(
        p, GetSize(p), size, [&](size_t n) { return AllocAligned(n, alignment); }, [&](void* q) { FreeAligned(q); });
}

// --- DebugPageHeap ---

DebugPageHeap::~DebugPageHeap() { Shutdown(); }

bool DebugPageHeap::Init() {
    std::lock_guard<std::mutex> lock(lock_);
    if (ring_ != nullptr) {
        return true;
    }
    // The ring lives in its own anonymous mapping of 16384 entries of 16 bytes rather than on a
    // heap; any call after a successful one returns at once.
    pageSize_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* table = mmap(nullptr, kDelayedFreeEntries * sizeof(DelayedFree), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (table == MAP_FAILED) {
        // Without a table freed blocks are released at once.
        return true;
    }
    ring_ = static_cast<DelayedFree*>(table);
    ringOldest_ = ringCount_ = 0;
    return true;
}

void DebugPageHeap::Shutdown() {
    std::lock_guard<std::mutex> lock(lock_);
    if (ring_ == nullptr) {
        return;
    }
    for (size_t i = 0; i < ringCount_; ++i) {
        const DelayedFree& entry = ring_[(ringOldest_ + i) % kDelayedFreeEntries];
        ReleasePages(entry.base, entry.reservedBytes);
    }
    munmap(ring_, kDelayedFreeEntries * sizeof(DelayedFree));
    ring_ = nullptr;
    ringOldest_ = ringCount_ = 0;
}

size_t DebugPageHeap::ReservedBytes(size_t committedPages) const {
    // With 4096-byte pages and guard pages on, 2 committed pages reserve 12288 bytes.
    return (committedPages + (guardPages_ ? 1 : 0)) * pageSize_;
}

void DebugPageHeap::ReleasePages(void* base, size_t reservedBytes) { munmap(base, reservedBytes); }

void* DebugPageHeap::TakeOldestIfSize(size_t reservedBytes) {
    std::lock_guard<std::mutex> lock(lock_);
    // Parked pages are reused only once the ring is full and its oldest entry has exactly the
    // wanted reservation. The pages returned are still no-access until AllocAligned reopens them.
    if (ring_ == nullptr || ringCount_ < kDelayedFreeEntries || ring_[ringOldest_].reservedBytes != reservedBytes) {
        return nullptr;
    }
    void* base = ring_[ringOldest_].base;
    ringOldest_ = (ringOldest_ + 1) % kDelayedFreeEntries;
    --ringCount_;
    return base;
}

void* DebugPageHeap::AllocAligned(size_t size, size_t alignment) {
    if (pageSize_ == 0) {
        Init();
    }
    if (!IsPowerOfTwo(alignment) || alignment < kMinAlignment) {
        alignment = kMinAlignment;
    }
    // These limits keep the rounding sums below from overflowing, and committedPages must fit the
    // header's 32-bit field.
    if (size > (SIZE_MAX >> 2) || alignment > (SIZE_MAX >> 2)) {
        return nullptr;
    }
    // Take 4096-byte pages, size 100 and alignment 16: RoundUp(100, 16) + 16 = 128 gives one
    // committed page, 4096 committed and 8192 reserved bytes. start is base + 3996 rounded down to
    // 16, base + 3984, so the block ends 12 bytes before the guard page, and the header sits at
    // base + 3968 with startPage 0.
    const size_t committedPages = RoundUp(RoundUp(size, alignment) + kHeaderSize, pageSize_) / pageSize_;
    if (committedPages >= UINT32_MAX) {
        return nullptr;
    }
    const size_t committedBytes = committedPages * pageSize_;
    const size_t reservedBytes = ReservedBytes(committedPages);

    auto* base = static_cast<uint8_t*>(TakeOldestIfSize(reservedBytes));
    if (base == nullptr) {
        // Reserve everything no-access, then open all but the guard page.
        void* reserved = mmap(nullptr, reservedBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (reserved == MAP_FAILED) {
            return nullptr;
        }
        base = static_cast<uint8_t*>(reserved);
    }
    // Only committedBytes are opened, so with guardPages_ set the last reserved page stays
    // no-access. On failure the pages, fresh or reused, are unmapped.
    if (mprotect(base, committedBytes, PROT_READ | PROT_WRITE) != 0) {
        ReleasePages(base, reservedBytes);
        return nullptr;
    }

    const uintptr_t end = reinterpret_cast<uintptr_t>(base) + committedBytes;
    const uintptr_t start = (end - size) & ~(static_cast<uintptr_t>(alignment) - 1);
    auto* header = reinterpret_cast<Header*>(start - kHeaderSize);
    header->requestedSize = size;
    header->committedPages = static_cast<uint32_t>(committedPages);
    header->startPage = static_cast<uint32_t>((start - reinterpret_cast<uintptr_t>(base)) / pageSize_);
    return reinterpret_cast<void*>(start);
}

// p must come from this heap, because the size is read from the header right before it.
size_t DebugPageHeap::GetSize(const void* p) {
    if (p == nullptr) {
        return 0;
    }
    return static_cast<size_t>(
        reinterpret_cast<const Header*>(static_cast<const uint8_t*>(p) - kHeaderSize)->requestedSize);
}

void DebugPageHeap::Free(void* p) {
    if (p == nullptr) {
        return;
    }
    const auto* header = reinterpret_cast<const Header*>(static_cast<uint8_t*>(p) - kHeaderSize);
    // The mapping base is found from p alone: round p down to its page, then step back startPage
    // pages; in the example above this gives base again.
    const uintptr_t startPage = reinterpret_cast<uintptr_t>(p) & ~(static_cast<uintptr_t>(pageSize_) - 1);
    auto* base = reinterpret_cast<uint8_t*>(startPage - static_cast<uintptr_t>(header->startPage) * pageSize_);
    const size_t reservedBytes = ReservedBytes(header->committedPages);

    // From here on any access to the block faults.
    mprotect(base, reservedBytes, PROT_NONE);

    std::lock_guard<std::mutex> lock(lock_);
    if (ring_ == nullptr) {
        ReleasePages(base, reservedBytes);
        return;
    }
    // When the ring is full, the oldest block is unmapped, and its slot (which is also the next
    // free slot) takes the new block and becomes the newest.
    if (ringCount_ == kDelayedFreeEntries) {
        ReleasePages(ring_[ringOldest_].base, ring_[ringOldest_].reservedBytes);
        ring_[ringOldest_] = {base, reservedBytes};
        ringOldest_ = (ringOldest_ + 1) % kDelayedFreeEntries;
        return;
    }
    ring_[(ringOldest_ + ringCount_) % kDelayedFreeEntries] = {base, reservedBytes};
    ++ringCount_;
}

void* DebugPageHeap::ReallocAligned(void* p, size_t size, size_t alignment) {
    if (p == nullptr) {
        return AllocAligned(size, alignment);
    }
    if (size == 0) {
        Free(p);
        return nullptr;
    }
    return MoveBlock(
        p, GetSize(p), size, [&](size_t n) { return AllocAligned(n, alignment); }, [&](void* q) { Free(q); });
}

size_t DebugPageHeap::GetDelayedFreeCount() {
    std::lock_guard<std::mutex> lock(lock_);
    return ringCount_;
}

}  // namespace KST

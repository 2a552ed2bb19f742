#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/heap.h"

namespace KST {

// Thrown when memory cannot be had.
class bad_alloc : public std::bad_alloc {
  public:
    const char* what() const noexcept override { return "KST::bad_alloc"; }
};

// What the allocator remembers about one block while tracking.
struct AllocationRecord {
    static constexpr size_t kMaxBackTrace = 128;

    void* address = nullptr;
    size_t size = 0;       // as asked for
    size_t blockSize = 0;  // rounded up to 8
    char tag[65] = {};     // "none" when there is none
    void* backTrace[kMaxBackTrace] = {};
    uint32_t backTraceDepth = 0;
    uint64_t timeNs = 0;
    uint64_t sequence = 0;
    uint64_t threadId = 0;
    char threadName[32] = {};
};

// The switches that select the heap and tracking, read from the environment
// variables of the same names ("1" or any non-zero decimal number means on).
struct AllocatorSettings {
    bool mallocRedirect = false;
    bool pageHeap = false;
    bool tracking = false;

    static AllocatorSettings FromEnvironment();
};

// The process-wide allocator of the kernel's own objects and the application
// object. It passes everything to the selected heap and, when tracking, keeps a
// record with a back trace of every live block.
class Allocator {
  public:
    // isDefault: only the default allocator honours malloc redirection.
    Allocator(const AllocatorSettings& settings, bool isDefault);
    ~Allocator();
    Allocator(const Allocator&) = delete;
    Allocator& operator=(const Allocator&) = delete;

    // The default allocator, created on first use from the environment's switches.
    static Allocator& GetDefault();

    void* Alloc(size_t size, const char* tag = nullptr);
    void* AllocAligned(size_t size, size_t alignment, const char* tag = nullptr);
    void Free(void* p);
    void FreeAligned(void* p);
    void* Realloc(void* p, size_t size);
    void* ReallocAligned(void* p, size_t size, size_t alignment);
    size_t GetSize(const void* p);

    // Releases every resource; blocks still out are left as they are.
    void Shutdown();

    const std::string& GetName() const { return name_; }
    Heap& GetHeap() { return *heap_; }
    bool IsTracking() const { return tracking_.load(std::memory_order_relaxed); }
    bool IsMallocRedirected() const { return mallocRedirect_; }
    bool IsPageHeap() const { return pageHeap_; }

    // Copies of the records of live blocks, and one by address.
    std::vector<AllocationRecord> GetRecords();
    bool FindRecord(const void* p, AllocationRecord* out_record);

  private:
    void Track(void* p, size_t size, const char* tag);
    // Removes the record of p; false when p did not come from this allocator.
    bool Untrack(void* p);

    std::string name_;
    std::unique_ptr<Heap> heap_;
    std::atomic<bool> tracking_{false};
    bool mallocRedirect_ = false;
    bool pageHeap_ = false;
    std::mutex lock_;  // the records
    std::unordered_map<void*, AllocationRecord> records_;
    std::atomic<uint64_t> sequence_{0};
};

// Creates the default allocator at start-up and shuts it down at process exit.
class AllocatorAutoCreate {
  public:
    AllocatorAutoCreate();
};

extern AllocatorAutoCreate allocatorAutoCreate;

// Zero-filled memory of the default allocator for one object; throws KST::bad_alloc.
// Out of line so that the zero fill is not dropped as a store the constructor overwrites.
void* AllocZeroedObject(size_t size, size_t alignment);

// Creates an object in memory of the default allocator, zero-filled before it is
// constructed. Throws KST::bad_alloc when no memory is left.
template <typename T, typename... Args>
T* AllocatorNew(Args&&... args) {
    void* memory = AllocZeroedObject(sizeof(T), alignof(T));
    try {
        return new (memory) T(std::forward<Args>(args)...);
    } catch (...) {
        Allocator::GetDefault().FreeAligned(memory);
        throw;
    }
}

template <typename T>
void AllocatorDelete(T* object) {
    if (object == nullptr) {
        return;
    }
    // The block starts at the most-derived object, which a base pointer need not.
    void* memory = nullptr;
    if constexpr (std::is_polymorphic_v<T>) {
        memory = dynamic_cast<void*>(object);
    } else {
        memory = object;
    }
    object->~T();
    Allocator::GetDefault().FreeAligned(memory);
}

}  // namespace KST

#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace KST {

// Where the allocator takes its memory from.
class Heap {
  public:
    virtual ~Heap() = default;
    virtual bool Init() = 0;
    virtual void Shutdown() = 0;
    virtual void* Alloc(size_t size) = 0;
    virtual void* AllocAligned(size_t size, size_t alignment) = 0;
    virtual size_t GetSize(const void* p) = 0;
    virtual size_t GetSizeAligned(const void* p, size_t alignment) = 0;
    virtual void Free(void* p) = 0;
    virtual void FreeAligned(void* p) = 0;
    virtual void* Realloc(void* p, size_t size) = 0;
    virtual void* ReallocAligned(void* p, size_t size, size_t alignment) = 0;
};

// The C library's heap (malloc and friends).
class DefaultHeap : public Heap {
  public:
    bool Init() override { return true; }
    void Shutdown() override {}
    void* Alloc(size_t size) override;
    void* AllocAligned(size_t size, size_t alignment) override;
    size_t GetSize(const void* p) override;
    size_t GetSizeAligned(const void* p, size_t alignment) override;
    void Free(void* p) override;
    void FreeAligned(void* p) override;
    void* Realloc(void* p, size_t size) override;
    void* ReallocAligned(void* p, size_t size, size_t alignment) override;
};

// The process heap underneath the C library's allocation functions, reached
// directly so that it keeps working when those functions are routed elsewhere.
class OSHeap : public DefaultHeap {
  public:
    void* Alloc(size_t size) override;
    void* AllocAligned(size_t size, size_t alignment) override;
    void Free(void* p) override;
    void FreeAligned(void* p) override;
    void* Realloc(void* p, size_t size) override;
    void* ReallocAligned(void* p, size_t size, size_t alignment) override;
};

// Catches overruns and use after free: every block gets whole pages of its own,
// ends right before a never-accessible guard page, and after being freed stays
// no-access in a ring of the 16384 most recently freed blocks.
class DebugPageHeap : public Heap {
  public:
    static constexpr size_t kDelayedFreeEntries = 16384;
    static constexpr size_t kMinAlignment = 16;
    static constexpr size_t kHeaderSize = 16;

    explicit DebugPageHeap(bool guardPages = true) : guardPages_(guardPages) {}
    ~DebugPageHeap() override;

    bool Init() override;
    void Shutdown() override;
    void* Alloc(size_t size) override { return AllocAligned(size, kMinAlignment); }
    void* AllocAligned(size_t size, size_t alignment) override;
    size_t GetSize(const void* p) override;
    size_t GetSizeAligned(const void* p, size_t /*alignment*/) override { return GetSize(p); }
    void Free(void* p) override;
    void FreeAligned(void* p) override { Free(p); }
    void* Realloc(void* p, size_t size) override { return ReallocAligned(p, size, kMinAlignment); }
    void* ReallocAligned(void* p, size_t size, size_t alignment) override;

    size_t GetDelayedFreeCount();

  private:
    struct Header {
        uint64_t requestedSize;
        uint32_t committedPages;  // readable pages, the guard page not counted
        uint32_t startPage;       // index of the page the block starts in
    };
    static_assert(sizeof(Header) == kHeaderSize, "the block header takes 16 bytes");

    struct DelayedFree {
        void* base;
        size_t reservedBytes;
    };
    static_assert(sizeof(DelayedFree) == 16, "a ring entry takes 16 bytes");

    size_t ReservedBytes(size_t committedPages) const;
    void ReleasePages(void* base, size_t reservedBytes);
    void* TakeOldestIfSize(size_t reservedBytes);

    const bool guardPages_;
    size_t pageSize_ = 0;
    std::mutex lock_;  // the ring
    DelayedFree* ring_ = nullptr;
    size_t ringOldest_ = 0;
    size_t ringCount_ = 0;
};

}  // namespace KST

/*
 * Tests the kernel allocator and its debug page heap. AllocatorSettings reads three switches from
 * the environment, and Allocator uses them to choose the default heap, an OSHeap or a
 * DebugPageHeap, and to decide whether each live block is tracked with an AllocationRecord.
 * AllocatorNew is checked to zero memory before it constructs the object. DebugPageHeap places
 * each block so that it ends against an inaccessible guard page, and it holds freed blocks in a
 * delayed-free ring. Death tests show that overrunning a block or reading a freed one ends the
 * process.
 */
#include "kernel/allocator.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace KST {
namespace {

// Sets or removes one environment variable for a scope. The destructor always unsets the variable
// instead of restoring an earlier value, and name_ must outlive the object, which string literals
// do.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() { unsetenv(name_); }

  private:
    const char* name_;
};

TEST(AllocatorSettings, SwitchesFromTheEnvironment) {
    const struct {
        const char* value;
        bool on;
    } cases[] = {{nullptr, false}, {"", false},  {"0", false},  {"1", true},
                 {"12", true},     {"-3", true}, {"on", false}, {"1x", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
        ScopedEnv redirect("MallocRedirectEnabled", c.value);
        ScopedEnv pageHeap("DebugPageHeapEnabled", c.value);
        ScopedEnv tracking("HeapTrackingEnabled", c.value);
        const AllocatorSettings settings = AllocatorSettings::FromEnvironment();
        EXPECT_EQ(settings.mallocRedirect, c.on);
        EXPECT_EQ(settings.pageHeap, c.on);
        EXPECT_EQ(settings.tracking, c.on);
    }
}

TEST(Allocator, SwitchesSelectHeapAndTracking) {
    enum HeapKind { kDefault, kOS, kPage };
    const struct {
        const char* name;
        AllocatorSettings settings;
        bool isDefault;
        HeapKind heap;
        bool tracking;
        bool redirected;
    } cases[] = {
        {"no switches", {}, true, kDefault, false, false},
        {"tracking", {false, false, true}, true, kDefault, true, false},
        {"page heap", {false, true, false}, true, kPage, true, false},
        {"redirection", {true, false, false}, true, kOS, true, true},
        {"redirection, not the default allocator", {true, false, false}, false, kDefault, false, false},
        {"page heap wins over redirection", {true, true, false}, true, kPage, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Allocator allocator(c.settings, c.isDefault);
        Heap* heap = &allocator.GetHeap();
        // dynamic_cast identifies the concrete heap, and the default heap is expected to be
        // neither of these two classes.
        EXPECT_EQ(dynamic_cast<DebugPageHeap*>(heap) != nullptr, c.heap == kPage);
        EXPECT_EQ(dynamic_cast<OSHeap*>(heap) != nullptr, c.heap == kOS);
        EXPECT_EQ(allocator.IsTracking(), c.tracking);
        EXPECT_EQ(allocator.IsMallocRedirected(), c.redirected);
        EXPECT_EQ(allocator.IsPageHeap(), c.heap == kPage);

        void* p = allocator.Alloc(40, "case");
        ASSERT_NE(p, nullptr);
        std::memset(p, 0xAB, 40);
        EXPECT_EQ(allocator.GetRecords().size(), c.tracking ? 1u : 0u);
        // Growing from 40 to 4000 bytes must keep the old contents, so byte 39 still holds 0xAB.
        // After the Free, the records must be empty again.
        p = allocator.Realloc(p, 4000);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(static_cast<unsigned char*>(p)[39], 0xAB);
        allocator.Free(p);
        EXPECT_TRUE(allocator.GetRecords().empty());
    }
}

TEST(Allocator, NameIsTheExecutableFollowedByDefaultAllocator) {
    // GetName puts the executable's name before a fixed suffix, so the expected string holds only
    // for a binary called kernel_tests.
    Allocator allocator({}, true);
    EXPECT_EQ(allocator.GetName(), "kernel_tests Default Allocator");
}

TEST(Allocator, TrackingRecordsEachLiveBlock) {
    Allocator allocator({false, false, true}, true);
    void* tagged = allocator.Alloc(13, "camera frame");
    void* untagged = allocator.AllocAligned(64, 64);
    ASSERT_NE(tagged, nullptr);
    ASSERT_NE(untagged, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(untagged) % 64, 0u);

    AllocationRecord first;
    AllocationRecord second;
    ASSERT_TRUE(allocator.FindRecord(tagged, &first));
    ASSERT_TRUE(allocator.FindRecord(untagged, &second));
    EXPECT_EQ(first.size, 13u);
    // The 13 requested bytes are recorded as a 16-byte block. A block from AllocAligned has no tag
    // and is recorded with "none". Sequence numbers and times grow in the order of allocation.
    EXPECT_EQ(first.blockSize, 16u);
    EXPECT_STREQ(first.tag, "camera frame");
    EXPECT_STREQ(second.tag, "none");
    EXPECT_GT(first.backTraceDepth, 0u);
    EXPECT_EQ(first.threadId, static_cast<uint64_t>(syscall(SYS_gettid)));
    EXPECT_LT(first.sequence, second.sequence);
    EXPECT_LE(first.timeNs, second.timeNs);

    // A realloc moves the record to the new address.
    void* moved = allocator.Realloc(tagged, 5000);
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(allocator.FindRecord(moved, nullptr));
    // Realloc may grow the block in place, so the old address is checked only when it has actually
    // moved.
    if (moved != tagged) {
        EXPECT_FALSE(allocator.FindRecord(tagged, nullptr));
    }

    // A block from the C library is not ours: it is freed by the C library.
    void* foreign = std::malloc(24);
    allocator.Free(foreign);

    allocator.Free(moved);
    allocator.FreeAligned(untagged);
    // The foreign block never entered the records, so freeing the two tracked blocks is enough to
    // leave them empty.
    EXPECT_TRUE(allocator.GetRecords().empty());
}

// The user-provided empty constructor leaves untouched uninitialized, so it reads 0 only if
// AllocatorNew zeroes the memory first.
struct Zeroed {
    int constructed = 7;
    int untouched;
    Zeroed() {}  // leaves `untouched` as the allocator left it
};

TEST(Allocator, NewZeroFillsBeforeConstructing) {
    Zeroed* object = AllocatorNew<Zeroed>();
    EXPECT_EQ(object->constructed, 7);
    EXPECT_EQ(object->untouched, 0);
    AllocatorDelete(object);
}

// The table mixes exact fits, sizes that are not multiples of the alignment, sizes of a page or
// more, and an alignment of 8192.
TEST(DebugPageHeap, BlocksEndAtTheGuardPage) {
    DebugPageHeap heap;
    ASSERT_TRUE(heap.Init());
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const struct {
        size_t size;
        size_t alignment;
    } cases[] = {{96, 16}, {1, 16}, {100, 16}, {page, 16}, {3 * page + 5, 64}, {200, 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        auto* p = static_cast<uint8_t*>(heap.AllocAligned(c.size, c.alignment));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
        const uintptr_t end = reinterpret_cast<uintptr_t>(p) + c.size;
        // This is the gap from the block's end to the next page boundary. For 96 bytes at
        // alignment 16, the block starts 96 bytes before the guard, so the gap is 0. For 100 bytes
        // the start rounds down to 112 bytes before the guard, so the gap is 12, which is less
        // than 16.
        EXPECT_LT((page - end % page) % page, c.alignment);  // ends within one alignment step of the guard
        EXPECT_EQ(heap.GetSize(p), c.size);
        std::memset(p, 0x5A, c.size);  // the whole block is writable
        heap.Free(p);
    }
    // Every freed block stays in the delayed-free ring, one entry each.
    EXPECT_EQ(heap.GetDelayedFreeCount(), std::size(cases));
}

TEST(DebugPageHeap, ReallocCopiesAndFrees) {
    DebugPageHeap heap;
    heap.Init();
    // Realloc of null allocates, growing copies the first 10 bytes, shrinking keeps the first 4,
    // and a size of 0 frees the block and returns null. Each of the three old blocks lands in the
    // ring.
    auto* p = static_cast<char*>(heap.Realloc(nullptr, 10));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcdefghij", 10);
    auto* grown = static_cast<char*>(heap.Realloc(p, 5000));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(std::string(grown, 10), "abcdefghij");
    auto* shrunk = static_cast<char*>(heap.Realloc(grown, 4));
    EXPECT_EQ(std::string(shrunk, 4), "abcd");
    EXPECT_EQ(heap.Realloc(shrunk, 0), nullptr);
    EXPECT_EQ(heap.GetDelayedFreeCount(), 3u);
}

TEST(DebugPageHeap, FullRingReleasesOrReusesTheOldest) {
    DebugPageHeap heap;
    heap.Init();
    // Ten more frees than the ring holds: the ring stays full, so the oldest entries must leave
    // it.
    for (size_t i = 0; i < DebugPageHeap::kDelayedFreeEntries + 10; ++i) {
        heap.Free(heap.Alloc(32));
    }
    EXPECT_EQ(heap.GetDelayedFreeCount(), DebugPageHeap::kDelayedFreeEntries);
    // A block of the oldest entry's size takes its pages back out of the ring.
    void* reused = heap.Alloc(48);
    EXPECT_EQ(heap.GetDelayedFreeCount(), DebugPageHeap::kDelayedFreeEntries - 1);
    heap.Free(reused);
    heap.Shutdown();
    EXPECT_EQ(heap.GetDelayedFreeCount(), 0u);
}

using DebugPageHeapDeathTest = ::testing::Test;

TEST_F(DebugPageHeapDeathTest, WriteOneBytePastA96ByteBlockFaults) {
    // The threadsafe style runs the death statement in a fresh process, so the fault does not end
    // the test runner.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DebugPageHeap heap;
    heap.Init();
    auto* p = static_cast<volatile uint8_t*>(heap.Alloc(96));
    // A 96-byte block at alignment 16 ends exactly at the guard page, so byte 95 is writable and
    // byte 96 is the guard page's first byte. volatile keeps the compiler from dropping the
    // writes.
    p[95] = 1;
    EXPECT_DEATH(p[96] = 1, "");
}

TEST_F(DebugPageHeapDeathTest, ReadOfAFreedBlockFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DebugPageHeap heap;
    heap.Init();
    auto* p = static_cast<volatile uint8_t*>(heap.Alloc(96));
    p[0] = 7;
    // The freed block's pages sit in the delayed-free ring and can no longer be accessed, so the
    // read faults instead of returning the stale 7.
    heap.Free(const_cast<uint8_t*>(p));
    EXPECT_DEATH(std::printf("%d\n", p[0]), "");
}

}  // namespace
}  // namespace KST

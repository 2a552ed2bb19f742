/*
 * Implements the kernel allocator. Each call goes to one heap, chosen at construction from three
 * environment switches. While tracking is on, every block handed out gets an AllocationRecord
 * keyed by address under lock_, holding its size, tag, back trace, time, sequence number and
 * thread. Free and Realloc use the presence of a record to tell this allocator's blocks from the C
 * library's, so a record is added after each successful allocation and removed before the heap
 * frees the block. GetDefault builds the default instance on first use, and AllocatorAutoCreate
 * registers its shutdown for process exit.
 */
#include "kernel/allocator.h"

#include <execinfo.h>
#include <limits.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kernel/system.h"

namespace KST {

namespace {

// The allocator's own frames (Track and the allocation call) are left out of back traces.
constexpr int kOwnFrames = 2;

// A whole decimal number, non-zero meaning on; anything else (missing, empty, not a number) is off.
bool SwitchIsOn(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    // Unset or "" is off, "0" is off, "1" or "2" is on, and "1x" is off because characters follow
    // the digits; strtol skips leading white space, so " 1" is on.
    const long number = std::strtol(value, &end, 10);
    if (errno != 0 || end == value || *end != '\0') {
        return false;
    }
    return number != 0;
}

std::string ExecutableFileName() {
    char path[PATH_MAX];
    // readlink adds no terminating NUL, so the name is built from the returned length with one
    // byte held back; a failed read gives an empty name, leaving just " Default Allocator".
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return "";
    }
    std::string name(path, static_cast<size_t>(length));
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

void CopyText(const char* text, char* out, size_t outSize) {
    // At most outSize - 1 characters are copied so the terminator always fits: a 70-character tag
    // in the 65-byte field keeps its first 64. outSize must be at least 1.
    const size_t length = strnlen(text, outSize - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

void FillThreadDetails(AllocationRecord* record) {
    record->threadId = static_cast<uint64_t>(syscall(SYS_gettid));
    if (pthread_getname_np(pthread_self(), record->threadName, sizeof record->threadName) != 0) {
        record->threadName[0] = '\0';
    }
}

void FillBackTrace(AllocationRecord* record) {
    // The two extra slots make room for the skipped frames: with depth 10, kept is 8 and
    // frames[2..9] are copied.
    void* frames[AllocationRecord::kMaxBackTrace + kOwnFrames];
    const int depth = backtrace(frames, static_cast<int>(sizeof frames / sizeof frames[0]));
    const int kept = depth > kOwnFrames ? depth - kOwnFrames : 0;
    std::memcpy(record->backTrace, frames + (depth - kept), static_cast<size_t>(kept) * sizeof(void*));
    record->backTraceDepth = static_cast<uint32_t>(kept);
}

Allocator* g_default = nullptr;

void ShutdownDefaultAtExit() {
    if (g_default != nullptr) {
        g_default->Shutdown();
    }
}

}  // namespace

AllocatorSettings AllocatorSettings::FromEnvironment() {
    AllocatorSettings settings;
    settings.mallocRedirect = SwitchIsOn("MallocRedirectEnabled");
    settings.pageHeap = SwitchIsOn("DebugPageHeapEnabled");
    settings.tracking = SwitchIsOn("HeapTrackingEnabled");
    return settings;
}

// The page heap takes precedence over redirection, and either one forces tracking on; only when
// neither has done so does the tracking switch decide.
Allocator::Allocator(const AllocatorSettings& settings, bool isDefault)
    : name_(ExecutableFileName() + " Default Allocator") {
    // Routing the C library's own allocation functions here is not done on this
    // platform; the switch still selects the heap and tracking it would need.
    mallocRedirect_ = isDefault && settings.mallocRedirect;
    if (mallocRedirect_) {
        tracking_.store(true);
    }
    if (settings.pageHeap) {
        heap_ = std::make_unique<DebugPageHeap>();
        pageHeap_ = true;
        tracking_.store(true);
    } else if (mallocRedirect_) {
        heap_ = std::make_unique<OSHeap>();
    } else {
        heap_ = std::make_unique<DefaultHeap>();
    }
    heap_->Init();
    if (!tracking_.load()) {
        tracking_.store(settings.tracking);
    }
}

Allocator::~Allocator() { Shutdown(); }

Allocator& Allocator::GetDefault() {
    // Its own memory comes from the process heap, never from itself.
    static Allocator* instance = [] {
        g_default = new Allocator(AllocatorSettings::FromEnvironment(), true);
        return g_default;
    }();
    return *instance;
}

void Allocator::Track(void* p, size_t size, const char* tag) {
    auto record = std::make_unique<AllocationRecord>();
    record->address = p;
    record->size = size;
    // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
    record->blockSize = (size + 7) & ~static_cast<size_t>(7);
    CopyText(tag != nullptr ? tag : "none", record->tag, sizeof record->tag);
    FillBackTrace(record.get());
    record->timeNs = Timer::GetNanoseconds();
    record->sequence = sequence_.fetch_add(1, std::memory_order_relaxed);
    FillThreadDetails(record.get());

    // The record is filled before the lock is taken, so only the map insert is serialised; a
    // repeated address overwrites its older record.
    std::lock_guard<std::mutex> lock(lock_);
    records_[p] = *record;
}

bool Allocator::Untrack(void* p) {
    std::lock_guard<std::mutex> lock(lock_);
    return records_.erase(p) != 0;
}

void* Allocator::Alloc(size_t size, const char* tag) {
    void* p = heap_->Alloc(size);
    if (p != nullptr && IsTracking()) {
        Track(p, size, tag);
    }
    return p;
}

void* Allocator::AllocAligned(size_t size, size_t alignment, const char* tag) {
    void* p = heap_->AllocAligned(size, alignment);
    if (p != nullptr && IsTracking()) {
        Track(p, size, tag);
    }
    return p;
}

void Allocator::Free(void* p) {
    if (p == nullptr) {
        return;
    }
    // With tracking off no lookup is made, and every pointer goes to the heap.
    if (IsTracking() && !Untrack(p)) {
        // Not one of ours: it came from the C library.
        std::free(p);
        return;
    }
    heap_->Free(p);
}

void Allocator::FreeAligned(void* p) {
    if (p == nullptr) {
        return;
    }
    if (IsTracking() && !Untrack(p)) {
        std::free(p);
        return;
    }
    heap_->FreeAligned(p);
}

void* Allocator::Realloc(void* p, size_t size) {
    // A tracked block loses its record here and gets a new one, tagged "none", under the returned
    // address after the move; a block with no record goes to the C library's realloc.
    if (p != nullptr && IsTracking() && !Untrack(p)) {
        return std::realloc(p, size);
    }
    void* moved = heap_->Realloc(p, size);
    if (IsTracking()) {
        if (moved != nullptr) {
            Track(moved, size, nullptr);
        } else if (p != nullptr && size != 0) {
            // The old block is still live when the heap could not move it.
            Track(p, heap_->GetSize(p), nullptr);
        }
    }
    return moved;
}

void* Allocator::ReallocAligned(void* p, size_t size, size_t alignment) {
    if (p != nullptr && IsTracking() && !Untrack(p)) {
        return std::realloc(p, size);
    }
    void* moved = heap_->ReallocAligned(p, size, alignment);
    if (IsTracking()) {
        if (moved != nullptr) {
            Track(moved, size, nullptr);
        } else if (p != nullptr && size != 0) {
            Track(p, heap_->GetSizeAligned(p, alignment), nullptr);
        }
    }
    return moved;
}

size_t Allocator::GetSize(const void* p) { return heap_->GetSize(p); }

void Allocator::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        records_.clear();
    }
    // Blocks freed after this (by objects destroyed later during exit) go straight to
    // the heap, which stays usable; only its delayed-free pages are released.
    tracking_.store(false);
    heap_->Shutdown();
}

std::vector<AllocationRecord> Allocator::GetRecords() {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<AllocationRecord> records;
    records.reserve(records_.size());
    for (const auto& entry : records_) {
        records.push_back(entry.second);
    }
    return records;
}

bool Allocator::FindRecord(const void* p, AllocationRecord* out_record) {
    std::lock_guard<std::mutex> lock(lock_);
    // The map's key type is non-const void*, hence the cast; out_record may be null to test for
    // presence only.
    auto it = records_.find(const_cast<void*>(p));
    if (it == records_.end()) {
        return false;
    }
    if (out_record != nullptr) {
        *out_record = it->second;
    }
    return true;
}

void* AllocZeroedObject(size_t size, size_t alignment) {
    void* memory = Allocator::GetDefault().AllocAligned(size, alignment);
    if (memory == nullptr) {
        throw bad_alloc();
    }
    // Only size bytes are cleared; AllocatorNew then constructs into this zeroed memory.
    std::memset(memory, 0, size);
    return memory;
}

AllocatorAutoCreate::AllocatorAutoCreate() {
    // GetDefault runs first, so the allocator exists before ShutdownDefaultAtExit is registered;
    // the handler also checks g_default for null.
    Allocator::GetDefault();
    std::atexit(ShutdownDefaultAtExit);
}

}  // namespace KST

/*
 * Lays out a minidump in a byte vector and then writes it to disk. BuildMinidump first emits the
 * fixed header and a zeroed stream directory. It then writes each stopped thread's register
 * context and stack copy, then the seven streams, several of which point back at those earlier
 * blobs by offset. Last, it patches the directory with each stream's type and location. Every
 * writer function appends to the same ByteWriter and returns the position it wrote at, so the
 * order of the calls decides the file layout. WriteMinidumpFile puts the image in a file and
 * removes that file when any step fails.
 */
#include "crash/reporter/minidump_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace KST {
namespace {

constexpr uint32_t kSignature = 0x504d444d;  // "MDMP"
constexpr uint32_t kVersion = 0xa793;
// The header is six 32-bit words plus a 64-bit flags word, 32 bytes in all, so the directory
// starts right after it at offset 32.
constexpr uint32_t kHeaderSize = 32;
// Each directory entry is a stream type followed by a Location (size, rva), three 32-bit words.
constexpr uint32_t kDirectoryEntrySize = 12;

enum StreamType : uint32_t {
    kThreadListStream = 3,
    kModuleListStream = 4,
    kMemoryListStream = 5,
    kExceptionStream = 6,
    kSystemInfoStream = 7,
    kLinuxProcStatusStream = 0x47670004,
    kLinuxMapsStream = 0x47670009,
};

constexpr uint16_t kProcessorArchitectureAmd64 = 9;
constexpr uint32_t kContextAmd64 = 0x00100000;
constexpr uint32_t kContextControl = 0x1, kContextInteger = 0x2, kContextSegments = 0x4, kContextFloatingPoint = 0x8;
constexpr uint32_t kElfBuildIdSignature = 0x4270454c;  // "LEpB"
constexpr size_t kMaxExceptionParameters = 15;

// A size and an offset from the start of the image; offsets are exact only while the image stays
// below 4 GiB, since Offset() truncates to 32 bits.
struct Location {
    uint32_t size = 0;
    uint32_t rva = 0;
};

// Appends little-endian values to a growing file image.
class ByteWriter {
  public:
    uint32_t Offset() const { return static_cast<uint32_t>(bytes_.size()); }
    void U8(uint8_t value) { bytes_.push_back(value); }
    void U16(uint16_t value) { Put(value, 2); }
    void U32(uint32_t value) { Put(value, 4); }
    void U64(uint64_t value) { Put(value, 8); }
    void Zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void Bytes(const void* data, size_t size) {
        const auto* at = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), at, at + size);
    }
    void Align(size_t alignment) {
        while (bytes_.size() % alignment != 0) {
            bytes_.push_back(0);
        }
    }
    // Overwrites four bytes already written, least significant first; offset + 3 must lie inside
    // the image, which holds for the reserved directory entries it is used on.
    void Patch32(uint32_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
    void PatchLocation(uint32_t offset, Location location) {
        Patch32(offset, location.size);
        Patch32(offset + 4, location.rva);
    }
    std::vector<uint8_t> Take() { return std::move(bytes_); }

    // Aligns before recording the position, so the returned rva points at the data and not at the
    // padding; e.g. at offset 30 two zero bytes go in and the blob starts at 32.
    Location Blob(const void* data, size_t size) {
        Align(8);
        Location location{static_cast<uint32_t>(size), Offset()};
        Bytes(data, size);
        return location;
    }

    // A length-prefixed UTF-16 string with a terminator; returns its position.
    uint32_t String(const std::string& text) {
        Align(4);
        const uint32_t rva = Offset();
        std::u16string wide;
        // Decodes UTF-8 by hand. The bounds test on i requires every continuation byte to lie
        // inside text, and bytes below 0xc0 are kept as one code unit. E.g. 0xc3 0xa9 gives (0x03
        // << 6) | 0x29 = 0xe9 with length 2.
        for (size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            uint32_t code = lead;
            size_t length = 1;
            if (lead >= 0xf0 && i + 3 < text.size()) {
                code = (lead & 0x07u) << 18 | (text[i + 1] & 0x3fu) << 12 | (text[i + 2] & 0x3fu) << 6 |
                       (text[i + 3] & 0x3fu);
                length = 4;
            } else if (lead >= 0xe0 && i + 2 < text.size()) {
                code = (lead & 0x0fu) << 12 | (text[i + 1] & 0x3fu) << 6 | (text[i + 2] & 0x3fu);
                length = 3;
            } else if (lead >= 0xc0 && i + 1 < text.size()) {
                code = (lead & 0x1fu) << 6 | (text[i + 1] & 0x3fu);
                length = 2;
            }
            // Code points above the 16-bit range become a surrogate pair: 0x1f600 minus 0x10000 is
            // 0xf600, giving 0xd800 + 0x3d = 0xd83d and 0xdc00 + 0x200 = 0xde00.
            if (code >= 0x10000) {
                code -= 0x10000;
                wide.push_back(static_cast<char16_t>(0xd800 + (code >> 10)));
                wide.push_back(static_cast<char16_t>(0xdc00 + (code & 0x3ff)));
            } else {
                wide.push_back(static_cast<char16_t>(code));
            }
            i += length;
        }
        // The prefix counts UTF-16 bytes without the terminator: one code unit gives 2, while 4
        // bytes are written for it plus the 2-byte zero.
        U32(static_cast<uint32_t>(wide.size() * 2));
        for (char16_t c : wide) {
            U16(static_cast<uint16_t>(c));
        }
        U16(0);
        return rva;
    }

  private:
    void Put(uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            bytes_.push_back(static_cast<uint8_t>(value >> (8 * i)));
        }
    }
    std::vector<uint8_t> bytes_;
};

struct Stream {
    uint32_t type;
    Location location;
};

// Writes an AMD64 CONTEXT record at a 16-byte boundary. Fields go in the order the format defines,
// so none may be moved, and parts not captured (home addresses, debug, vector and branch records)
// are zero. The total is 48 + 4 + 4 + 12 + 4 + 48 + 17 * 8 + 512 + 464 = 1232 bytes, which is the
// returned size.
Location WriteContext(ByteWriter& out, const user_regs_struct& regs, const user_fpregs_struct& fpregs) {
    out.Align(16);
    const uint32_t rva = out.Offset();
    out.Zeros(6 * 8);  // home addresses
    // The flags tell a reader which register groups hold valid values: control, integer, segments
    // and floating point.
    out.U32(kContextAmd64 | kContextControl | kContextInteger | kContextSegments | kContextFloatingPoint);
    out.U32(fpregs.mxcsr);
    for (uint64_t segment : {regs.cs, regs.ds, regs.es, regs.fs, regs.gs, regs.ss}) {
        out.U16(static_cast<uint16_t>(segment));
    }
    out.U32(static_cast<uint32_t>(regs.eflags));
    out.Zeros(6 * 8);  // debug registers
    for (uint64_t value : {regs.rax, regs.rcx, regs.rdx, regs.rbx, regs.rsp, regs.rbp, regs.rsi, regs.rdi, regs.r8,
                           regs.r9, regs.r10, regs.r11, regs.r12, regs.r13, regs.r14, regs.r15, regs.rip}) {
        out.U64(value);
    }
    static_assert(sizeof fpregs == 512, "FXSAVE area");
    // The 512-byte FXSAVE image of user_fpregs_struct goes in unchanged as the floating-point save
    // area.
    out.Bytes(&fpregs, sizeof fpregs);
    out.Zeros(26 * 16 + 6 * 8);  // vector registers and branch records
    return Location{out.Offset() - rva, rva};
}

// Ties a thread to where its context and stack copy were written; stack stays {0, 0} when there
// was no copy.
struct ThreadBlobs {
    const ThreadSnapshot* thread;
    Location context;
    Location stack;
};

// The version text is written before the record so that its rva is known when the record needs it.
// processorCount must fit a byte and is clamped, so 300 processors are stored as 255. The vendor
// string is cut or zero-padded to 12 bytes.
Stream WriteSystemInfo(ByteWriter& out, const SystemFacts& facts) {
    const uint32_t versionText = out.String(facts.unameLine);
    out.Align(8);
    const uint32_t rva = out.Offset();
    out.U16(kProcessorArchitectureAmd64);
    out.U16(static_cast<uint16_t>(facts.processorLevel));
    out.U16(static_cast<uint16_t>(facts.processorRevision));
    out.U8(static_cast<uint8_t>(facts.processorCount > 255 ? 255 : facts.processorCount));
    out.U8(1);  // workstation
    out.U32(facts.majorVersion);
    out.U32(facts.minorVersion);
    out.U32(facts.buildNumber);
    out.U32(kLinuxPlatformId);
    out.U32(versionText);
    out.U16(0);  // suite mask
    out.U16(0);
    char vendor[12] = {};
    std::memcpy(vendor, facts.processorVendor.data(), std::min<size_t>(facts.processorVendor.size(), sizeof vendor));
    out.Bytes(vendor, sizeof vendor);
    out.Zeros(12);  // version, feature and extended feature words
    return Stream{kSystemInfoStream, Location{out.Offset() - rva, rva}};
}

// Each entry is 48 bytes and refers to the thread's stack copy and context by the locations in its
// ThreadBlobs; a thread without a stack copy lists size 0 at rva 0.
Stream WriteThreadList(ByteWriter& out, const std::vector<ThreadBlobs>& blobs) {
    out.Align(8);
    const uint32_t rva = out.Offset();
    out.U32(static_cast<uint32_t>(blobs.size()));
    for (const ThreadBlobs& blob : blobs) {
        out.U32(static_cast<uint32_t>(blob.thread->threadId));
        out.U32(0);  // suspend count
        out.U32(0);  // priority class
        out.U32(static_cast<uint32_t>(blob.thread->basePriority));
        out.U64(0);  // thread environment block
        out.U64(blob.thread->stackCopyStart);
        out.U32(blob.stack.size);
        out.U32(blob.stack.rva);
        out.U32(blob.context.size);
        out.U32(blob.context.rva);
    }
    return Stream{kThreadListStream, Location{out.Offset() - rva, rva}};
}

// The count precedes the entries, so it is worked out in a first pass. Only threads with a stack
// copy get a 16-byte range entry, in the same order as in the thread list.
Stream WriteMemoryList(ByteWriter& out, const std::vector<ThreadBlobs>& blobs) {
    out.Align(8);
    const uint32_t rva = out.Offset();
    uint32_t count = 0;
    for (const ThreadBlobs& blob : blobs) {
        count += blob.stack.size > 0 ? 1 : 0;
    }
    out.U32(count);
    for (const ThreadBlobs& blob : blobs) {
        if (blob.stack.size > 0) {
            out.U64(blob.thread->stackCopyStart);
            out.U32(blob.stack.size);
            out.U32(blob.stack.rva);
        }
    }
    return Stream{kMemoryListStream, Location{out.Offset() - rva, rva}};
}

// The faulting thread's context comes from BuildMinidump and is {0, 0} when that thread was not
// stopped. No exception parameters are stored, but all 15 slots are still written because the
// record has a fixed size.
Stream WriteException(ByteWriter& out, const CrashRecord& record, Location context) {
    out.Align(8);
    const uint32_t rva = out.Offset();
    out.U32(static_cast<uint32_t>(record.threadId));
    out.U32(0);
    out.U32(static_cast<uint32_t>(record.signal));      // exception code: the signal number
    out.U32(static_cast<uint32_t>(record.signalCode));  // exception flags: si_code
    out.U64(0);                                         // nested record
    out.U64(record.faultAddress);
    out.U32(0);  // parameter count
    out.U32(0);
    out.Zeros(kMaxExceptionParameters * 8);
    out.U32(context.size);
    out.U32(context.rva);
    return Stream{kExceptionStream, Location{out.Offset() - rva, rva}};
}

// Module names and build-id records are written first, each at its own position, and the 108-byte
// list entries written afterwards point at them.
Stream WriteModuleList(ByteWriter& out, const ProcessSnapshot& snapshot) {
    struct ModuleBlobs {
        const ModuleSnapshot* module;
        uint32_t name;
        Location codeView;
    };
    std::vector<ModuleBlobs> blobs;
    for (const ModuleSnapshot& module : snapshot.modules) {
        if (module.path.empty() || module.path[0] == '[') {
            continue;  // the vDSO and other pseudo files have no file a debugger could load
        }
        ModuleBlobs blob{&module, out.String(module.path), {}};
        // A module without a build id keeps codeView {0, 0}. Otherwise the record is the signature
        // word followed by the raw id bytes, so a 20-byte id gives size 24.
        if (!module.buildId.empty()) {
            out.Align(4);
            blob.codeView.rva = out.Offset();
            out.U32(kElfBuildIdSignature);
            out.Bytes(module.buildId.data(), module.buildId.size());
            blob.codeView.size = out.Offset() - blob.codeView.rva;
        }
        blobs.push_back(blob);
    }
    out.Align(8);
    const uint32_t rva = out.Offset();
    out.U32(static_cast<uint32_t>(blobs.size()));
    for (const ModuleBlobs& blob : blobs) {
        out.U64(blob.module->base);
        out.U32(static_cast<uint32_t>(blob.module->size));
        out.U32(0);  // checksum
        out.U32(0);  // time stamp
        out.U32(blob.name);
        out.Zeros(13 * 4);  // version information
        out.U32(blob.codeView.size);
        out.U32(blob.codeView.rva);
        out.Zeros(8 + 16);  // misc record and reserved words
    }
    return Stream{kModuleListStream, Location{out.Offset() - rva, rva}};
}

}  // namespace

// The 32-byte header is followed by the 7 * 12 = 84 zero bytes of the directory, which the final
// loop fills in once every stream's location is known.
std::vector<uint8_t> BuildMinidump(const CrashRecord& record, const ProcessSnapshot& snapshot,
                                   const SystemFacts& facts) {
    constexpr uint32_t kStreamCount = 7;
    ByteWriter out;
    out.U32(kSignature);
    out.U32(kVersion);
    out.U32(kStreamCount);
    out.U32(kHeaderSize);
    out.U32(0);  // checksum
    // Only the low 32 bits of the crash time are stored.
    out.U32(static_cast<uint32_t>(record.timeSeconds));
    out.U64(0);  // flags
    out.Zeros(kStreamCount * kDirectoryEntrySize);

    std::vector<ThreadBlobs> threads;
    Location faultContext;
    // Only stopped threads are written. Contexts and stacks come before the streams so that the
    // thread, memory and exception streams can refer to them.
    for (const ThreadSnapshot& thread : snapshot.threads) {
        if (!thread.stopped) {
            continue;
        }
        ThreadBlobs blob{&thread, WriteContext(out, thread.registers, thread.floatRegisters), {}};
        if (!thread.stackCopy.empty()) {
            blob.stack = out.Blob(thread.stackCopy.data(), thread.stackCopy.size());
        }
        if (thread.isFaultingThread) {
            faultContext = blob.context;
        }
        threads.push_back(blob);
    }

    // A braced initializer list is evaluated in order, so the streams land in the file in this
    // order and the directory entries follow the same order.
    Stream streams[kStreamCount] = {
        WriteSystemInfo(out, facts),
        WriteThreadList(out, threads),
        WriteException(out, record, faultContext),
        WriteModuleList(out, snapshot),
        WriteMemoryList(out, threads),
        Stream{kLinuxMapsStream, out.Blob(snapshot.mapsText.data(), snapshot.mapsText.size())},
        Stream{kLinuxProcStatusStream, out.Blob(snapshot.statusText.data(), snapshot.statusText.size())},
    };
    for (uint32_t i = 0; i < kStreamCount; ++i) {
        // Entry i starts at 32 + 12 * i. For example, the exception stream (i = 2) gets its type
        // at 56 and its size and rva at 60 and 64.
        const uint32_t entry = kHeaderSize + i * kDirectoryEntrySize;
        out.Patch32(entry, streams[i].type);
        out.PatchLocation(entry + 4, streams[i].location);
    }
    return out.Take();
}

// The whole image is built in memory before the file is opened; the file is created with mode
// 0600, and any earlier content is truncated.
bool WriteMinidumpFile(const CrashRecord& record, const ProcessSnapshot& snapshot, const SystemFacts& facts) {
    const std::vector<uint8_t> bytes = BuildMinidump(record, snapshot, facts);
    const int fd = open(record.minidumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    size_t done = 0;
    // Interrupted writes are retried; a zero-byte or failed write ends the loop with done short of
    // the size.
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        done += static_cast<size_t>(written);
    }
    // fsync runs only after a complete write, and a failed close also counts as failure; in every
    // failure case the partial file is unlinked and false is returned.
    const bool complete = done == bytes.size() && fsync(fd) == 0;
    if (close(fd) != 0 || !complete) {
        unlink(record.minidumpPath);
        return false;
    }
    return true;
}

}  // namespace KST

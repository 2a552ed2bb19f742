#include "kernel/debug_print.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "kernel/debugger_output.h"
#include "kernel/time_prefix.h"

namespace {

constexpr const char kDebugTag[] = " {DEBUG}   ";

bool EndsWithLineEnd(const char* text, size_t length) {
    return length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r');
}

void WriteLine(const char* prefix, const char* message, size_t length) {
    const char* lineEnd = EndsWithLineEnd(message, length) ? "" : "\n";

    // Lines of ordinary messages are put together on the stack; only the rare
    // long message needs the heap.
    char stackLine[4096];
    std::string heapLine;
    const size_t prefixLength = std::strlen(prefix);
    const size_t total = prefixLength + sizeof kDebugTag - 1 + length + std::strlen(lineEnd);
    char* line = stackLine;
    if (total > sizeof stackLine) {
        heapLine.resize(total);
        line = heapLine.data();
    }
    char* out = line;
    out = std::copy_n(prefix, prefixLength, out);
    out = std::copy_n(kDebugTag, sizeof kDebugTag - 1, out);
    out = std::copy_n(message, length, out);
    std::copy_n(lineEnd, std::strlen(lineEnd), out);

    KST::WriteDebuggerOutput(std::string_view(line, total));

    // The message is written as data, never as a format: a '%' in it stays as it is.
    std::fwrite(line, 1, total, stdout);
    std::fflush(stdout);
}

}  // namespace

void DebugPrint(const char* format, ...) {
    if (format == nullptr) {
        return;
    }
    char prefix[1024];
    KST::FormatTimePrefixNow(prefix, sizeof prefix);

    char message[2048];
    va_list args;
    va_start(args, format);
    va_list retry;
    va_copy(retry, args);
    const int length = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (length <= 0) {
        va_end(retry);
        return;
    }
    if (static_cast<size_t>(length) < sizeof message) {
        va_end(retry);
        WriteLine(prefix, message, static_cast<size_t>(length));
        return;
    }
    // Long messages are the only ones that allocate.
    std::unique_ptr<char[]> large(new char[static_cast<size_t>(length) + 1]);
    std::vsnprintf(large.get(), static_cast<size_t>(length) + 1, format, retry);
    va_end(retry);
    WriteLine(prefix, large.get(), static_cast<size_t>(length));
}

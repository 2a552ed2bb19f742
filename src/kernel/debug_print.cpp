#include "kernel/debug_print.h"

#include <cstdarg>
#include <cstdio>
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

    std::string line;
    line.reserve(32 + length);
    line.append(prefix).append(kDebugTag).append(message, length).append(lineEnd);
    KST::WriteDebuggerOutput(line);

    // The message is written as data, never as a format: a '%' in it stays as it is.
    std::fwrite(line.data(), 1, line.size(), stdout);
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

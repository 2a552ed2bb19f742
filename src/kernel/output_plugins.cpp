#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "kernel/debugger_output.h"
#include "kernel/log.h"
#include "kernel/output_plugin.h"

namespace kstlog {

namespace {

struct ConsoleColour {
    const char* prefix;  // the level's colour without intensity
    const char* text;    // with intensity where the level has it
};

// Blue, magenta (red and blue), white (red, green and blue), then bright white,
// yellow and red: the prefix is dim and the text bright for Info and above.
ConsoleColour ColourFor(int32_t level) {
    switch (level) {
        case Disabled:
            return {"\x1b[34m", "\x1b[34m"};
        case Trace:
            return {"\x1b[35m", "\x1b[35m"};
        case Debug:
            return {"\x1b[37m", "\x1b[37m"};
        case Info:
            return {"\x1b[37m", "\x1b[97m"};
        case Warning:
            return {"\x1b[33m", "\x1b[93m"};
        case Error:
            return {"\x1b[31m", "\x1b[91m"};
        default:
            // Unknown levels keep the terminal's own colours rather than an unreadable one.
            return {"\x1b[0m", "\x1b[0m"};
    }
}

constexpr const char kResetColour[] = "\x1b[0m";

}  // namespace

OutputConsole::OutputConsole(std::FILE* stream) : stream_(stream), colour_(isatty(fileno(stream)) != 0) {}

bool OutputConsole::HasConsole() { return fcntl(STDOUT_FILENO, F_GETFD) != -1; }

void OutputConsole::Write(int32_t level, const char* /*channelName*/, std::string_view prefixLine,
                          std::string_view text) {
    if (stream_ == nullptr) {
        return;
    }
    std::string line;
    line.reserve(prefixLine.size() + text.size() + 24);
    const ConsoleColour colour = ColourFor(level);
    if (colour_) {
        line.append(colour.prefix);
    }
    line.append(prefixLine);
    if (colour_) {
        line.append(colour.text);
    }
    line.append(text);
    if (colour_) {
        line.append(kResetColour);
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
}

void OutputDbgView::Write(int32_t /*level*/, const char* /*channelName*/, std::string_view prefixLine,
                          std::string_view text) {
    std::string line;
    line.reserve(prefixLine.size() + text.size() + 1);
    line.append(prefixLine).append(text).push_back('\n');
    KST::WriteDebuggerOutput(line);
}

}  // namespace kstlog

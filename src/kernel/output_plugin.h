#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace kstlog {

// One output of the log worker. Only the worker's writing thread calls Write,
// so implementations need no locking of their own; they must not log.
class OutputPlugin {
  public:
    virtual ~OutputPlugin() = default;
    // A constant name; the worker keeps at most one plug-in per name.
    virtual const char* GetUniqueName() const = 0;
    // Writes one message. prefixLine is "time tag[channel] ", text has no line end.
    virtual void Write(int32_t level, const char* channelName, std::string_view prefixLine, std::string_view text) = 0;
};

// Standard output, in colour when it is a terminal: the prefix dim, the text
// bright for Info, Warning and Error.
class OutputConsole : public OutputPlugin {
  public:
    static constexpr const char* kName = "DefaultOutputConsole";

    // colour: use ANSI colour sequences; by default when the stream is a terminal.
    explicit OutputConsole(std::FILE* stream = stdout);
    OutputConsole(std::FILE* stream, bool colour) : stream_(stream), colour_(colour) {}

    const char* GetUniqueName() const override { return kName; }
    void Write(int32_t level, const char* channelName, std::string_view prefixLine, std::string_view text) override;

    // True when the process has a standard output to write to.
    static bool HasConsole();

  private:
    std::FILE* stream_;
    bool colour_;
};

// The debugger output (the system log here), one entry per message.
class OutputDbgView : public OutputPlugin {
  public:
    static constexpr const char* kName = "DefaultOutputDbgView";

    const char* GetUniqueName() const override { return kName; }
    void Write(int32_t level, const char* channelName, std::string_view prefixLine, std::string_view text) override;
};

}  // namespace kstlog

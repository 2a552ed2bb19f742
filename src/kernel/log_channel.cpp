/*
 * Implements channels and their per-message text buffers, and decides once per module which entry
 * points those channels call. GetEntryPoints looks each of the four functions up in the main
 * program and falls back to this module's own copy for any it cannot find. A Channel registers its
 * link through those entry points on construction and unregisters on destruction. Log formats
 * arguments into a LogStringBuffer, whose stream is reused per thread, and Submit hands the
 * finished text to the output entry point.
 */
#include <dlfcn.h>

#include <cstring>
#include <ostream>
#include <streambuf>
#include <string>

#include "kernel/log.h"
#include "kernel/log_configurator.h"
#include "kernel/output_worker.h"

namespace kstlog {

namespace {

// Keeps at most 63 characters and always terminates, so a 70-character name keeps its first 63
// with out[63] = '\0'; a null name becomes empty.
void CopyName(const char* name, char (&out)[kMaxChannelNameLength + 1]) {
    const char* source = name != nullptr ? name : "";
    const size_t length = strnlen(source, kMaxChannelNameLength);
    std::memcpy(out, source, length);
    out[length] = '\0';
}

// Only ever clears *out_found, so the caller must start it at true.
template <typename Function>
Function LookUpInMainProgram(void* program, const char* name, Function fallback, bool* out_found) {
    void* symbol = program != nullptr ? dlsym(program, name) : nullptr;
    if (symbol == nullptr) {
        *out_found = false;
        return fallback;
    }
    return reinterpret_cast<Function>(symbol);
}

// Each function is looked up on its own, so a partial export mixes main-program and local
// functions; fromMainProgram is true only when all four lookups succeeded.
EntryPoints ResolveEntryPoints() {
    // The main program's handle; it stays loaded for the life of the process.
    void* program = dlopen(nullptr, RTLD_LAZY);
    bool found = true;
    EntryPoints entry{};
    entry.output =
        LookUpInMainProgram<OutputFunction>(program, "OutputWorkerOutputFunctionC", &local::OutputWorkerOutput, &found);
    entry.registerChannel =
        LookUpInMainProgram<RegisterFunction>(program, "ConfiguratorRegisterC", &local::ConfiguratorRegister, &found);
    entry.unregisterChannel = LookUpInMainProgram<RegisterFunction>(program, "ConfiguratorUnregisterC",
                                                                    &local::ConfiguratorUnregister, &found);
    entry.levelChange = LookUpInMainProgram<LevelChangeFunction>(program, "ConfiguratorOnChannelLevelChangeC",
                                                                 &local::ConfiguratorOnChannelLevelChange, &found);
    entry.fromMainProgram = found;
    return entry;
}

}  // namespace

// Resolved on first use by any channel of this module, with thread-safe static initialisation,
// then shared by every channel here.
const EntryPoints& GetEntryPoints() {
    static const EntryPoints entryPoints = ResolveEntryPoints();
    return entryPoints;
}

namespace local {

void OutputWorkerOutput(const char* channelName, int32_t level, const char* text, uint8_t relogged,
                        uint8_t bypassLimit) {
    // A null text is sent as an empty string; any non-zero flag byte counts as true.
    OutputWorker::Instance().Output(channelName, level, text != nullptr ? text : "", relogged != 0, bypassLimit != 0);
}

void ConfiguratorRegister(ChannelLink* link) {
    // Existing never creates the worker, so a channel registered before the worker runs keeps its
    // own default level until Start applies the configurator's level to every channel.
    OutputWorker* worker = OutputWorker::Existing();
    Configurator::Instance().Register(link, worker != nullptr && worker->IsRunning());
}

void ConfiguratorUnregister(ChannelLink* link) { Configurator::Instance().Unregister(link); }

void ConfiguratorOnChannelLevelChange(const char* /*channelName*/, int32_t /*level*/) {
    // The configurator keeps no per-channel overrides.
}

}  // namespace local

// Every tag is 12 characters wide, so channel names line up in the output.
const char* LevelTag(int32_t level) {
    switch (level) {
        case Disabled:
            return " {DISABLED}[";
        case Trace:
            return " {TRACE}   [";
        case Debug:
            return " {DEBUG}   [";
        case Info:
            return " {INFO}    [";
        case Warning:
            return " {WARNING} [";
        case Error:
            return " {!ERROR!} [";
        default:
            return " {???}     [";
    }
}

// Appends everything written to the stream to one string.
class TextStreamBuffer : public std::streambuf {
  public:
    std::string text;

  protected:
    // Single characters arrive here because no put area is ever set up; EOF is not stored, and
    // returning not_eof reports success.
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            text.push_back(traits_type::to_char_type(c));
        }
        return traits_type::not_eof(c);
    }
    // Reporting all n characters as written keeps the stream out of its failed state.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text.append(s, static_cast<size_t>(n));
        return n;
    }
};

// buffer is declared before stream, so it is constructed first and the stream's pointer to it is
// valid.
struct LogStringBuffer::StreamState {
    TextStreamBuffer buffer;
    std::ostream stream{&buffer};
    bool inUse = false;

    // Restores the default formatting so that a manipulator such as std::hex, or a failed state
    // left by an earlier message on this thread, does not carry into the next one.
    void Reset() {
        buffer.text.clear();
        stream.clear();
        stream.flags(std::ios_base::dec | std::ios_base::skipws);
        stream.precision(6);
        stream.width(0);
        stream.fill(' ');
    }
};

LogStringBuffer::LogStringBuffer(const char* channelName, int32_t level) : level_(level) {
    CopyName(channelName, channelName_);
    thread_local StreamState perThread;
    // An argument that logs while it is being formatted gets a stream of its own.
    ownsState_ = perThread.inUse;
    // For example, if an argument's operator<< logs on any channel, the inner buffer finds
    // perThread in use and allocates its own state, leaving the outer text untouched.
    state_ = ownsState_ ? new StreamState() : &perThread;
    state_->inUse = true;
    state_->Reset();
}

// Only the per-thread state is marked free again; a heap-allocated state is deleted.
LogStringBuffer::~LogStringBuffer() {
    if (ownsState_) {
        delete state_;
    } else {
        state_->inUse = false;
    }
}

std::ostream& LogStringBuffer::Stream() { return state_->stream; }

const std::string& LogStringBuffer::Text() const { return state_->buffer.text; }

// All link fields are set before registering, because the configurator may store a level through
// link_.level at once.
Channel::Channel(const char* name, Level defaultLevel) : defaultLevel_(defaultLevel), level_(defaultLevel) {
    CopyName(name, name_);
    link_.name = name_;
    link_.level = &level_;
    link_.levelFixed = &levelFixed_;
    GetEntryPoints().registerChannel(&link_);
}

// Unregisters before name_ and level_ go away, since the configurator's list points into them.
Channel::~Channel() { GetEntryPoints().unregisterChannel(&link_); }

void Channel::SetLevel(int32_t level, bool fixed) {
    level_.store(level, std::memory_order_relaxed);
    levelFixed_.store(fixed, std::memory_order_relaxed);
    GetEntryPoints().levelChange(name_, level);
}

void Channel::Submit(const LogStringBuffer& buffer) const {
    // Sent with bypassLimit 0, so the message counts against the worker's queue limit.
    GetEntryPoints().output(buffer.ChannelName(), buffer.GetLevel(), buffer.Text().c_str(), buffer.Relogged(), 0);
}

}  // namespace kstlog

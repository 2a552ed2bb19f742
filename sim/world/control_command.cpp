/*
 * Parses one text line of the world's control protocol into a ControlCommand. The line is split on
 * spaces, tabs and carriage returns, and a Parser dispatches on the first word. Small checks are
 * chained with &&, so the first failing check records its error and the rest are skipped. Fields
 * are filled in as checks pass, which is why ParseControlCommand parses into a local command and
 * copies it out only on success.
 */
#include "sim/world/control_command.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "sim/world/world_names.h"

namespace KST {
namespace Sim {
namespace {

// Runs of separators collapse, and leading or trailing separators produce no empty words, so "move
// head" with two spaces gives two words.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

// The whole word must be consumed, so "1.5x" fails. from_chars does not depend on the locale.
bool ParseDouble(const std::string& word, double* out_value) {
    const char* begin = word.data();
    const char* end = begin + word.size();
    if (begin != end && *begin == '+') {
        ++begin;  // from_chars takes no plus sign
    }
    const auto result = std::from_chars(begin, end, *out_value);
    return result.ec == std::errc() && result.ptr == end;
}

class Parser {
  public:
    Parser(std::vector<std::string> words, ControlCommand* out, std::string* out_error)
        : words_(std::move(words)), out_(out), error_(out_error) {}

    // Commands with a fixed word count check Arity first, so DeviceAt, PoseFrom and the others
    // never index past the words. For example, move takes 9 words: the verb, a device and 7 pose
    // values.
    bool Run() {
        if (words_.empty()) {
            return Fail("empty command");
        }
        const std::string& verb = words_[0];
        if (verb == "ping") return Simple(CommandKind::Ping);
        if (verb == "quit") return Simple(CommandKind::Quit);
        if (verb == "reset") return Simple(CommandKind::Reset);
        if (verb == "get") return GetCommand();
        if (verb == "read") return Arity(2) && DeviceAt(1) && Set(CommandKind::Read);
        if (verb == "move") return Arity(9) && DeviceAt(1) && PoseFrom(2) && Set(CommandKind::Move);
        if (verb == "press") return Arity(3) && DeviceAt(1) && ButtonAt(2) && Set(CommandKind::Press);
        if (verb == "release") return Arity(3) && DeviceAt(1) && ButtonAt(2) && Set(CommandKind::Release);
        if (verb == "track") return Arity(3) && DeviceAt(1) && SwitchAt(2) && Set(CommandKind::Track);
        if (verb == "connect") return Arity(3) && DeviceAt(1) && SwitchAt(2) && Set(CommandKind::Connect);
        if (verb == "worn") return Arity(2) && SwitchAt(1) && Set(CommandKind::Worn);
        if (verb == "mount") return Arity(8) && PoseFrom(1) && Set(CommandKind::Mount);
        if (verb == "motion") return MotionCommand();
        if (verb == "backdrop") return BackdropCommand();
        if (verb == "frames") return FramesCommand();
        // "board hide" and "board carry CARRIER" followed by 7 values are matched before the plain
        // form, which takes 7 pose values after the verb.
        if (verb == "board") {
            if (words_.size() == 2 && words_[1] == "hide") {
                return Set(CommandKind::HideBoard);
            }
            if (words_.size() >= 2 && words_[1] == "carry") {
                return Arity(10) && CarrierAt(2) && PoseFrom(3) && Set(CommandKind::CarryBoard);
            }
            return Arity(8) && PoseFrom(1) && Set(CommandKind::ShowBoard);
        }
        return Fail("unknown command \"" + Clipped(verb) + "\"");
    }

  private:
    // Echoed words are capped at 32 characters plus "..." to keep error text short.
    static std::string Clipped(const std::string& word) { return word.size() > 32 ? word.substr(0, 32) + "..." : word; }

    bool Fail(const std::string& why) {
        *error_ = why;
        return false;
    }

    bool Set(CommandKind kind) {
        out_->kind = kind;
        return true;
    }

    bool Simple(CommandKind kind) { return Arity(1) && Set(kind); }

    // The message counts only the arguments after the verb, so Arity(9) reports 8.
    bool Arity(size_t count) {
        if (words_.size() != count) {
            return Fail("\"" + words_[0] + "\" takes " + std::to_string(count - 1) + " argument(s)");
        }
        return true;
    }

    // Fail stores the message and returns false, so the || expression is false exactly when the
    // name is unknown.
    bool DeviceAt(size_t i) {
        return DeviceFromName(words_[i], &out_->device) ||
               Fail("unknown device \"" + Clipped(words_[i]) + "\" (head, left, right, object)");
    }

    bool ButtonAt(size_t i) {
        return ButtonFromName(words_[i], &out_->button) ||
               Fail("unknown button \"" + Clipped(words_[i]) + "\" (A, B, X, Y)");
    }

    bool SwitchAt(size_t i) {
        return SwitchFromName(words_[i], &out_->on) || Fail("expected on or off, not \"" + Clipped(words_[i]) + "\"");
    }

    // "get DEVICE" now, or "get DEVICE TIME" as it was at TIME (monotonic seconds).
    bool GetCommand() {
        // A time of -1 stands for now. NumberAt accepts only non-negative values, so a given time
        // can't be mistaken for it.
        if (words_.size() == 3) {
            return DeviceAt(1) && NumberAt(2, &out_->time) && Set(CommandKind::Get);
        }
        out_->time = -1.0;
        return Arity(2) && DeviceAt(1) && Set(CommandKind::Get);
    }

    // The time must parse, be finite and be at least 0.
    bool NumberAt(size_t i, double* out_value) {
        return (ParseDouble(words_[i], out_value) && std::isfinite(*out_value) && *out_value >= 0.0) ||
               Fail("expected a time in seconds, not \"" + Clipped(words_[i]) + "\"");
    }

    // "frames FROM TO": a span of monotonic seconds, FROM not after TO.
    bool FramesCommand() {
        // Equal ends are allowed and give a span of zero length.
        return Arity(3) && NumberAt(1, &out_->time) && NumberAt(2, &out_->until) &&
               (out_->time <= out_->until || Fail("the span ends before it starts")) && Set(CommandKind::Frames);
    }

    bool MotionCommand() {
        // "motion DEVICE off" clears the amplitude and period.
        if (words_.size() == 3 && words_[2] == "off") {
            out_->amplitude = {};
            out_->periodSeconds = 0.0;
            return DeviceAt(1) && Set(CommandKind::Motion);
        }
        double values[4] = {};
        // An optional start time (monotonic seconds) lets worlds in several
        // processes sway a device in step.
        out_->time = -1.0;
        // The optional seventh word is parsed before the arity check, so a 7-word line passes the
        // check that Arity(6) alone would reject.
        if (words_.size() == 7 && !NumberAt(6, &out_->time)) {
            return false;
        }
        if (!((words_.size() == 7 || Arity(6)) && DeviceAt(1))) {
            return false;
        }
        for (size_t k = 0; k < 4; ++k) {
            if (!ParseDouble(words_[2 + k], &values[k]) || !std::isfinite(values[k])) {
                return Fail("not a number: \"" + Clipped(words_[2 + k]) + "\"");
            }
        }
        // Each amplitude is limited to 10 m in either direction and the period to 0.05-1000 s, so
        // a period of 0.01 fails.
        if (std::fabs(values[0]) > 10.0 || std::fabs(values[1]) > 10.0 || std::fabs(values[2]) > 10.0 ||
            !(values[3] >= 0.05 && values[3] <= 1000.0)) {
            return Fail("amplitudes up to 10 m, a period of 0.05 to 1000 s");
        }
        out_->amplitude = {static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2])};
        out_->periodSeconds = values[3];
        return Set(CommandKind::Motion);
    }

    bool BackdropCommand() {
        return Arity(2) &&
               (BackdropFromName(words_[1], &out_->backdrop) ||
                Fail("expected grey or green, not \"" + Clipped(words_[1]) + "\"")) &&
               Set(CommandKind::Backdrop);
    }

    bool CarrierAt(size_t i) {
        return MountFromName(words_[i], &out_->carrier) ||
               Fail("unknown carrier \"" + Clipped(words_[i]) + "\" (static, left, right, object)");
    }

    // Seven values in the order qx qy qz qw px py pz. Whether they form a valid pose is decided by
    // PoseFromValues.
    bool PoseFrom(size_t first) {
        double values[7] = {};
        for (size_t k = 0; k < 7; ++k) {
            if (!ParseDouble(words_[first + k], &values[k])) {
                return Fail("not a number: \"" + Clipped(words_[first + k]) + "\"");
            }
        }
        return PoseFromValues(values, &out_->pose) ||
               Fail("not a valid pose (qx qy qz qw px py pz; non-zero quaternion, finite position)");
    }

    std::vector<std::string> words_;
    ControlCommand* out_;
    std::string* error_;
};

}  // namespace

// Over-long lines are rejected before splitting. out_command is untouched on failure and out_error
// is untouched on success. out_error may be null, while the Parser always writes to a local
// string.
bool ParseControlCommand(const std::string& line, ControlCommand* out_command, std::string* out_error) {
    std::string error;
    ControlCommand command;
    bool ok = false;
    if (line.size() > kMaxCommandLength) {
        error = "line too long";
    } else {
        ok = Parser(SplitWords(line), &command, &error).Run();
    }
    if (ok) {
        *out_command = command;
    } else if (out_error != nullptr) {
        *out_error = error;
    }
    return ok;
}

}  // namespace Sim
}  // namespace KST

/*
 * Turns one text line into a ServiceCommand. The line is split on whitespace into a command word
 * and its argument tokens. Words that take no arguments are looked up in a fixed table, and every
 * other word goes to a per-word parser that checks argument count, kind and range. On failure the
 * caller gets a usage or reason string and no command. The token readers reject empty tokens,
 * trailing characters and values out of range, so "1.5x" or "99999999999" fails rather than being
 * truncated.
 */
#include "sim/headset_service/service_command.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <vector>

namespace KST {

namespace {

// strtof accepts "inf" and "nan", so a caller that needs a finite value must check for it
// separately, as the rate branch does.
bool ReadFloat(const std::string& token, float* out_value) {
    if (token.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtof only sets errno on error, so errno is cleared first. Otherwise a stale ERANGE left by
    // an earlier call would reject a good token.
    errno = 0;
    const float value = std::strtof(token.c_str(), &end);
    if (*end != '\0' || errno == ERANGE) {
        return false;
    }
    *out_value = value;
    return true;
}

// Base 10 only, so "0x10" fails at the 'x'.
bool ReadInt(const std::string& token, int32_t* out_value) {
    if (token.empty()) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(token.c_str(), &end, 10);
    // Where long is 64 bits, strtol accepts "3000000000" without ERANGE, and only these bounds
    // reject it.
    if (*end != '\0' || errno == ERANGE || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    *out_value = static_cast<int32_t>(value);
    return true;
}

bool ReadFlag(const std::string& token, bool* out_value) {
    // Only these two exact tokens are accepted; "true", "01" and "yes" all fail.
    if (token == "0" || token == "1") {
        *out_value = token == "1";
        return true;
    }
    return false;
}

// handsOnly limits the choice to left and right. The tracked and second-flag commands pass true
// because those flags exist only for the controllers.
bool ReadDevice(const std::string& token, bool handsOnly, SimDevice* out_device) {
    if (token == "left") {
        *out_device = SimDevice::LeftHand;
    } else if (token == "right") {
        *out_device = SimDevice::RightHand;
    } else if (!handsOnly && token == "head") {
        *out_device = SimDevice::Head;
    } else if (!handsOnly && token == "raw") {
        *out_device = SimDevice::Raw;
    } else {
        return false;
    }
    return true;
}

bool ReadPose(const std::vector<std::string>& args, Pose* out_pose) {
    // The caller must supply at least seven tokens, because they are indexed without a bounds
    // check. The command gives position first, then orientation, while the initializer takes the
    // four orientation values before the three position values.
    float v[7];
    for (int i = 0; i < 7; ++i) {
        if (!ReadFloat(args[static_cast<size_t>(i)], &v[i])) {
            return false;
        }
    }
    *out_pose = Pose{{v[3], v[4], v[5], v[6]}, {v[0], v[1], v[2]}};
    return true;
}

// ok stays false unless Succeed built the result, so a failed parse carries only its message.
struct Parsed {
    ServiceCommand command;
    std::string error;
    bool ok = false;
};

Parsed Fail(std::string error) {
    Parsed result;
    result.error = std::move(error);
    return result;
}

Parsed Succeed(const ServiceCommand& command) {
    Parsed result;
    result.command = command;
    result.ok = true;
    return result;
}

// Commands without arguments.
bool SimpleCommand(const std::string& word, ServiceCommandKind* out_kind) {
    struct Entry {
        const char* word;
        ServiceCommandKind kind;
    };
    // The table is scanned in order. A word listed here never reaches ParseWithArguments, even
    // when it has arguments.
    static const Entry kEntries[] = {
        {"confirm", ServiceCommandKind::Confirm},
        {"previous", ServiceCommandKind::Previous},
        {"send-pose", ServiceCommandKind::SendPose},
        {"bad-id", ServiceCommandKind::BadIdentifier},
        {"negative-length", ServiceCommandKind::NegativeLength},
        {"cut", ServiceCommandKind::CutFrame},
        {"close", ServiceCommandKind::Close},
    };
    for (const Entry& entry : kEntries) {
        if (word == entry.word) {
            *out_kind = entry.kind;
            return true;
        }
    }
    return false;
}

Parsed ParseWithArguments(const std::string& word, const std::vector<std::string>& args) {
    ServiceCommand command;
    if (word == "pose") {
        command.kind = ServiceCommandKind::SetPose;
        // Eight tokens are needed: the device plus seven numbers.
        if (args.size() != 8 || !ReadDevice(args[0], false, &command.device)) {
            return Fail("usage: pose head|left|right|raw PX PY PZ QX QY QZ QW");
        }
        if (!ReadPose(std::vector<std::string>(args.begin() + 1, args.end()), &command.pose)) {
            return Fail("pose values must be numbers");
        }
        return Succeed(command);
    }
    if (word == "tracked" || word == "second-flag") {
        command.kind = word == "tracked" ? ServiceCommandKind::SetTracked : ServiceCommandKind::SetSecondFlag;
        if (args.size() != 2 || !ReadDevice(args[0], true, &command.device) || !ReadFlag(args[1], &command.flag)) {
            return Fail("usage: " + word + " left|right 0|1");
        }
        return Succeed(command);
    }
    if (word == "version") {
        command.kind = ServiceCommandKind::SendVersion;
        if (args.size() != 1 || !ReadInt(args[0], &command.number)) {
            return Fail("usage: version N");
        }
        return Succeed(command);
    }
    if (word == "greeting") {
        command.kind = ServiceCommandKind::SetGreeting;
        // flag is true unless the only argument is "none". With "none", ReadInt is skipped and
        // number stays 0.
        command.flag = !(args.size() == 1 && args[0] == "none");
        if (args.size() != 1 || (command.flag && !ReadInt(args[0], &command.number))) {
            return Fail("usage: greeting N|none");
        }
        return Succeed(command);
    }
    if (word == "rate") {
        command.kind = ServiceCommandKind::SetRate;
        float rate = 0.0f;
        // isfinite rejects "inf" and "nan", which ReadFloat lets through. The float is widened
        // into the double rateHz.
        if (args.size() != 1 || !ReadFloat(args[0], &rate) || !std::isfinite(rate) || rate < 0.0f || rate > 10000.0f) {
            return Fail("usage: rate HZ (0 to 10000)");
        }
        command.rateHz = rate;
        return Succeed(command);
    }
    if (word == "flood" || word == "wait-client") {
        command.kind = word == "flood" ? ServiceCommandKind::Flood : ServiceCommandKind::WaitForClient;
        // For wait-client the number is milliseconds. "flood -1" or "flood 2000000" fails here.
        if (args.size() != 1 || !ReadInt(args[0], &command.number) || command.number < 0 || command.number > 1000000) {
            return Fail("usage: " + word + " N (0 to 1000000)");
        }
        return Succeed(command);
    }
    return Fail("unknown command '" + word + "'");
}

}  // namespace

bool ParseServiceCommand(const std::string& line, ServiceCommand* out_command, std::string* out_error) {
    std::istringstream in(line);
    std::string word;
    // A line of only spaces or tabs yields no word, and so gets "empty command".
    if (!(in >> word)) {
        *out_error = "empty command";
        return false;
    }
    std::vector<std::string> args;
    for (std::string token; in >> token;) {
        args.push_back(token);
    }
    ServiceCommandKind simple;
    if (SimpleCommand(word, &simple)) {
        if (!args.empty()) {
            *out_error = "'" + word + "' takes no arguments";
            return false;
        }
        *out_command = ServiceCommand{};
        out_command->kind = simple;
        return true;
    }
    Parsed parsed = ParseWithArguments(word, args);
    if (!parsed.ok) {
        *out_error = parsed.error;
        return false;
    }
    *out_command = parsed.command;
    return true;
}

}  // namespace KST

/*
 * Loads a scenario, in the YAML, XML or JSON that cv::FileStorage reads from memory, into a
 * WorldState. ReadScenarioText runs cheap guards first: size, zero bytes, a nesting bound and
 * CheckScenarioSyntax. Only then does ParseScenarioText hand the text to OpenCV, and
 * ScenarioParser walks the camera, mount, board and device sections and two flags. Every key is
 * optional, and an absent one keeps the value from the incoming state, so a scenario overlays the
 * state it is given; DefaultWorldState supplies the usual base. All work is done on copies, and
 * the caller's state changes only when the whole document parses.
 */
#include "sim/world/scenario_reader.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <opencv2/core/persistence.hpp>
#include <sstream>

#include "common/regular_file.h"
#include "sim/world/default_scenario_text.h"
#include "sim/world/scenario_syntax.h"
#include "sim/world/world_names.h"

namespace KST {
namespace Sim {
namespace {

// The limit on camera.width and camera.height.
constexpr int32_t kMaxImageSide = 16384;
// board.columns and board.rows must lie between 2 and this limit.
constexpr int32_t kMaxBoardFeatures = 64;
// 1 MiB, or 1048576 bytes, the cap for both the file read and the in-memory text.
constexpr size_t kMaxScenarioBytes = 1 << 20;

// The highest value NestingBound may return; the built-in scenario needs four.
constexpr int kMaxNesting = 64;

// A generous upper bound on how deeply the document nests: flow brackets,
// XML elements, and YAML block sequences opened on one line ("- - - x").
// Brackets in comments or strings count too; a scenario needs four levels.
int NestingBound(const std::string& text) {
    // Three counters run side by side, and the result is the largest value any one of them
    // reached. Unmatched closers never drive a counter below zero. For example, "<a><b/></a>"
    // peaks at 2 and "{ [ ] }" peaks at 2.
    int deepest = 0;
    int brackets = 0;
    int elements = 0;
    int dashesOnLine = 0;
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '\n') {
            lineStart = true;
            dashesOnLine = 0;
            continue;
        }
        if (c == '[' || c == '{') {
            ++brackets;
        } else if ((c == ']' || c == '}') && brackets > 0) {
            --brackets;
        } else if (c == '<' && next == '/') {
            elements = elements > 0 ? elements - 1 : 0;
        } else if (c == '<' && next != '?' && next != '!') {
            ++elements;
        } else if (c == '/' && next == '>' && elements > 0) {
            --elements;
        } else if (lineStart && c == '-' && (next == ' ' || next == '\t')) {
            ++dashesOnLine;
        } else if (c != ' ' && c != '\t') {
            lineStart = false;
        }
        deepest = std::max({deepest, brackets, elements, dashesOnLine});
    }
    return deepest;
}

bool ReadWholeFile(const std::string& path, std::string* out_text, std::string* out_error) {
    // The file is read with the same byte cap that ReadScenarioText applies to the text.
    return ReadRegularFile(path, kMaxScenarioBytes, out_text, out_error);
}

// Reads one scenario node tree into a state. Each reader returns false with
// an error naming the key; "absent" is never an error.
class ScenarioParser {
  public:
    explicit ScenarioParser(std::string* out_error) : error_(out_error) {}

    // The && chain stops at the first failing section, so error_ holds the message for the first
    // bad key only.
    bool Read(const cv::FileNode& root, WorldState* state) {
        if (!root.isMap()) {
            return Fail("", "the top level must be a map");
        }
        return ReadCamera(root["camera"], &state->camera) && ReadMount(root["mount"], &state->mount) &&
               ReadBoard(root["board"], &state->board) && ReadDevices(root["devices"], state) &&
               ReadBool(root["headset_worn"], "headset_worn", &state->headsetWorn) &&
               ReadBool(root["should_quit"], "should_quit", &state->shouldQuit);
    }

  private:
    bool Fail(const std::string& key, const std::string& why) {
        *error_ = key.empty() ? why : "'" + key + "': " + why;
        return false;
    }

    // A missing key and an explicit null are both treated as "not given".
    static bool Absent(const cv::FileNode& node) { return node.empty() || node.isNone(); }

    bool ReadNumber(const cv::FileNode& node, const std::string& key, double lo, double hi, double* out) {
        if (Absent(node)) {
            return true;
        }
        if (!node.isInt() && !node.isReal()) {
            return Fail(key, "expected a number");
        }
        // The isfinite test is needed because NaN fails both of the range comparisons and would
        // otherwise get through.
        const double v = node.isInt() ? static_cast<double>(static_cast<int>(node)) : static_cast<double>(node);
        if (!std::isfinite(v) || v < lo || v > hi) {
            std::ostringstream why;
            why << "must lie in [" << lo << ", " << hi << "]";
            return Fail(key, why.str());
        }
        *out = v;
        return true;
    }

    bool ReadInt(const cv::FileNode& node, const std::string& key, int32_t lo, int32_t hi, int32_t* out) {
        if (Absent(node)) {
            return true;
        }
        // A real such as 640.0 is refused here even though its value is whole.
        if (!node.isInt()) {
            return Fail(key, "expected a whole number");
        }
        const int v = static_cast<int>(node);
        if (v < lo || v > hi) {
            return Fail(key, "must lie in [" + std::to_string(lo) + ", " + std::to_string(hi) + "]");
        }
        *out = v;
        return true;
    }

    bool ReadString(const cv::FileNode& node, const std::string& key, std::string* out) {
        // Unlike the other readers, this one has no absent case. Callers test Absent first where a
        // missing value is allowed.
        if (!node.isString()) {
            return Fail(key, "expected a name");
        }
        *out = static_cast<std::string>(node);
        return true;
    }

    bool ReadBool(const cv::FileNode& node, const std::string& key, bool* out) {
        if (Absent(node)) {
            return true;
        }
        if (node.isInt()) {
            const int v = static_cast<int>(node);
            // Only 0 and 1 are accepted, so 2 fails.
            if (v != 0 && v != 1) {
                return Fail(key, "expected 0 or 1");
            }
            *out = v == 1;
            return true;
        }
        std::string text;
        if (!ReadString(node, key, &text) || !SwitchFromName(text, out)) {
            // A real, a map or an unknown word ends up with this combined message, which
            // overwrites the narrower one from ReadString.
            return Fail(key, "expected 0/1, true/false or on/off");
        }
        return true;
    }

    template <typename T>
    bool ReadName(const cv::FileNode& node, const std::string& key, bool (*lookup)(const std::string&, T*), T* out) {
        if (Absent(node)) {
            return true;
        }
        std::string text;
        if (!ReadString(node, key, &text)) {
            return false;
        }
        // lookup fills a local, so *out is untouched when the name is unknown.
        T value;
        if (!lookup(text, &value)) {
            return Fail(key, "unknown name \"" + text + "\"");
        }
        *out = value;
        return true;
    }

    bool ReadNumberList(const cv::FileNode& node, const std::string& key, size_t maxCount, std::vector<double>* out) {
        if (!node.isSeq()) {
            return Fail(key, "expected a list of numbers");
        }
        // The length is checked before any item is read, so an oversized list costs nothing.
        if (node.size() > maxCount) {
            return Fail(key, "at most " + std::to_string(maxCount) + " numbers");
        }
        std::vector<double> values;
        for (size_t i = 0; i < node.size(); ++i) {
            double v = 0.0;
            const cv::FileNode item = node[static_cast<int>(i)];
            // Without this check a null item would be accepted by ReadNumber as absent and would
            // silently become 0.
            if (Absent(item)) {
                return Fail(key, "expected a list of numbers");
            }
            if (!ReadNumber(item, key, -1e6, 1e6, &v)) {
                return false;
            }
            values.push_back(v);
        }
        *out = values;
        return true;
    }

    bool ReadPose(const cv::FileNode& node, const std::string& key, Pose* out) {
        if (Absent(node)) {
            return true;
        }
        std::vector<double> values;
        if (!ReadNumberList(node, key, 7, &values)) {
            return false;
        }
        double seven[7] = {};
        // Eight numbers have already failed above with "at most 7 numbers"; six fail here instead.
        if (values.size() != 7) {
            return Fail(key, "expected 7 numbers: qx qy qz qw px py pz");
        }
        std::copy(values.begin(), values.end(), seven);
        // The seven values run qx qy qz qw px py pz. Whatever PoseFromValues rejects is reported
        // with this message.
        if (!PoseFromValues(seven, out)) {
            return Fail(key, "not a valid pose (zero quaternion or position out of range)");
        }
        return true;
    }

    // A section that is absent is fine (nothing changes); one that is present must be a map.
    bool IsMapSection(const cv::FileNode& node, const std::string& key, bool* out_ok) {
        if (Absent(node)) {
            *out_ok = true;
            return false;
        }
        *out_ok = node.isMap() || Fail(key, "expected a map");
        return *out_ok;
    }

    bool ReadCamera(const cv::FileNode& node, CameraTruth* out) {
        bool ok = true;
        if (!IsMapSection(node, "camera", &ok)) {
            return ok;
        }
        // The section is read into a copy, so absent fields keep their current values and nothing
        // reaches *out unless every field passes.
        CameraTruth cam = *out;
        if (!(ReadName(node["model"], "camera.model", CameraModelFromName, &cam.model) &&
              ReadInt(node["width"], "camera.width", 1, kMaxImageSide, &cam.width) &&
              ReadInt(node["height"], "camera.height", 1, kMaxImageSide, &cam.height) &&
              ReadNumber(node["fx"], "camera.fx", 1e-3, 1e6, &cam.fx) &&
              ReadNumber(node["fy"], "camera.fy", 1e-3, 1e6, &cam.fy) &&
              ReadNumber(node["cx"], "camera.cx", -1e5, 1e5, &cam.cx) &&
              ReadNumber(node["cy"], "camera.cy", -1e5, 1e5, &cam.cy) &&
              ReadNumber(node["fps"], "camera.fps", 0.1, 1000.0, &cam.framesPerSecond) &&
              ReadNumber(node["latency_ms"], "camera.latency_ms", 0.0, 10000.0, &cam.latencyMs) &&
              ReadNumber(node["noise"], "camera.noise", 0.0, 64.0, &cam.noiseSigma))) {
            return false;
        }
        if (!ReadName(node["backdrop"], "camera.backdrop", BackdropFromName, &cam.backdrop)) {
            return false;
        }
        const cv::FileNode dist = node["distortion"];
        // An absent list keeps the current coefficients; a list given here replaces them and holds
        // at most 14.
        if (!Absent(dist) && !ReadNumberList(dist, "camera.distortion", 14, &cam.distortion)) {
            return false;
        }
        // This is checked against the settled model and list together. If the state held 5 pinhole
        // coefficients and the scenario switches to fisheye without giving a new list, the 5 are
        // kept and the check fails.
        if (!DistortionFitsModel(cam)) {
            return false;
        }
        *out = cam;
        return true;
    }

    bool DistortionFitsModel(const CameraTruth& cam) {
        const size_t n = cam.distortion.size();
        if (cam.model == CameraModel::Fisheye) {
            return (n == 0 || n == 4) ? true : Fail("camera.distortion", "a fisheye camera takes 4 coefficients");
        }
        // Six coefficients, for example, are rejected.
        const bool ok = n == 0 || n == 4 || n == 5 || n == 8 || n == 12 || n == 14;
        return ok ? true : Fail("camera.distortion", "a pinhole camera takes 4, 5, 8, 12 or 14 coefficients");
    }

    bool ReadMount(const cv::FileNode& node, CameraMount* out) {
        bool ok = true;
        if (!IsMapSection(node, "mount", &ok)) {
            return ok;
        }
        CameraMount mount = *out;
        if (!ReadName(node["device"], "mount.device", MountFromName, &mount.kind) ||
            !ReadPose(node["pose"], "mount.pose", &mount.pose)) {
            return false;
        }
        *out = mount;
        return true;
    }

    bool ReadBoard(const cv::FileNode& node, BoardTruth* out) {
        bool ok = true;
        if (!IsMapSection(node, "board", &ok)) {
            return ok;
        }
        BoardTruth board = *out;
        if (!(ReadName(node["type"], "board.type", BoardTypeFromName, &board.type) &&
              ReadInt(node["columns"], "board.columns", 2, kMaxBoardFeatures, &board.columns) &&
              ReadInt(node["rows"], "board.rows", 2, kMaxBoardFeatures, &board.rows) &&
              ReadNumber(node["square_size"], "board.square_size", 1e-4, 10.0, &board.squareSize) &&
              ReadBool(node["visible"], "board.visible", &board.visible) &&
              ReadName(node["carried_by"], "board.carried_by", MountFromName, &board.carrier) &&
              ReadPose(node["pose"], "board.pose", &board.pose))) {
            return false;
        }
        *out = board;
        return true;
    }

    bool ReadButtons(const cv::FileNode& node, const std::string& key, uint32_t* out) {
        if (Absent(node)) {
            return true;
        }
        // The named bits are ORed into one mask that replaces the device's previous mask. An empty
        // list releases every button, and a repeated name sets the same bit again with no further
        // effect.
        if (!node.isSeq()) {
            return Fail(key, "expected a list of button names");
        }
        uint32_t bits = 0;
        for (size_t i = 0; i < node.size(); ++i) {
            uint32_t bit = 0;
            std::string name;
            if (!ReadString(node[static_cast<int>(i)], key, &name)) {
                return false;
            }
            if (!ButtonFromName(name, &bit)) {
                return Fail(key, "unknown button \"" + name + "\"");
            }
            bits |= bit;
        }
        *out = bits;
        return true;
    }

    bool ReadDevices(const cv::FileNode& node, WorldState* state) {
        bool ok = true;
        if (!IsMapSection(node, "devices", &ok)) {
            return ok;
        }
        // Only the names DeviceName gives are looked up here; this loop does not read any other
        // key under devices.
        for (int32_t i = 0; i < kDeviceCount; ++i) {
            const Device id = static_cast<Device>(i);
            const std::string key = std::string("devices.") + DeviceName(id);
            const cv::FileNode dev = node[DeviceName(id)];
            bool ok = true;
            if (!IsMapSection(dev, key, &ok)) {
                if (!ok) {
                    return false;
                }
                continue;
            }
            // Each device starts from its current state, so fields it leaves absent keep their
            // values.
            DeviceState d = state->Get(id);
            if (!(ReadPose(dev["pose"], key + ".pose", &d.pose) &&
                  ReadBool(dev["connected"], key + ".connected", &d.connected) &&
                  ReadBool(dev["tracked"], key + ".tracked", &d.tracked) &&
                  ReadButtons(dev["buttons"], key + ".buttons", &d.buttons))) {
                return false;
            }
            // Written back only after all four fields pass. Devices written earlier in this pass
            // sit only in the caller's copy, which is thrown away if a later device fails.
            state->Get(id) = d;
        }
        return true;
    }

    std::string* error_;
};

// Parses a scenario held in memory that passed CheckScenarioSyntax.
bool ParseScenarioText(const std::string& text, WorldState* inout_state, std::string* out_error) {
    std::string error;
    WorldState state = *inout_state;
    try {
        // MEMORY makes FileStorage treat the string as the document itself, not as a file name.
        cv::FileStorage fs(text, cv::FileStorage::READ | cv::FileStorage::MEMORY);
        if (!fs.isOpened()) {
            error = "cannot open or recognise the scenario";
        } else if (ScenarioParser(&error).Read(fs.root(), &state)) {
            *inout_state = state;
            return true;
        }
    } catch (const std::exception& e) {
        // OpenCV reports a malformed document by throwing cv::Exception.
        error = std::string("malformed scenario: ") + e.what();
    }
    if (out_error != nullptr) {
        *out_error = error;
    }
    return false;
}

}  // namespace

bool ReadScenarioFile(const std::string& path, WorldState* inout_state, std::string* out_error) {
    std::string text;
    std::string error;
    // Both read errors and parse errors come back prefixed with the path, for example
    // "scenario.yaml: 'camera.fps': must lie in [0.1, 1000]".
    if (!ReadWholeFile(path, &text, &error) || !ReadScenarioText(text, inout_state, &error)) {
        if (out_error != nullptr) {
            *out_error = path + ": " + error;
        }
        return false;
    }
    return true;
}

bool ReadScenarioText(const std::string& text, WorldState* inout_state, std::string* out_error) {
    std::string error;
    // The checks run cheapest first. A text of exactly 1048576 bytes passes the size check; one
    // byte more is refused.
    if (text.empty()) {
        error = "empty scenario";
    } else if (text.size() > kMaxScenarioBytes) {
        error = "scenario larger than " + std::to_string(kMaxScenarioBytes) + " bytes";
    } else if (text.find('\0') != std::string::npos) {
        // A text document has no zero bytes, and OpenCV's reader does not
        // survive them: refuse before it sees one.
        error = "scenario contains a zero byte; not a text file";
    } else if (NestingBound(text) > kMaxNesting) {
        // OpenCV's reader recurses once per level and overflows the stack on
        // a few hundred thousand of them.
        error = "scenario nested deeper than " + std::to_string(kMaxNesting) + " levels";
    } else if (CheckScenarioSyntax(text, &error)) {
        // Errors from parsing are written straight into out_error.
        return ParseScenarioText(text, inout_state, out_error);
    }
    if (out_error != nullptr) {
        *out_error = error;
    }
    return false;
}

const char* DefaultScenarioText() { return kDefaultScenarioText; }

WorldState DefaultWorldState() {
    // Read once: every world and every scenario starts from it.
    static const WorldState kDefault = [] {
        WorldState state;
        std::string error;
        // The built-in text is checked by the tests; a failure here would be a build fault.
        ReadScenarioText(kDefaultScenarioText, &state, &error);
        return state;
    }();
    return kDefault;
}

}  // namespace Sim
}  // namespace KST

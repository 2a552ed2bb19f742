/*
 * Turns the names used in scenarios and control commands into enum values and button bits through
 * small tables. Each table is searched linearly after the name is lowered, so "A" and "a" both
 * match. Some values have several names: "grey" and "gray", and two names each for true and false.
 * DeviceName searches the device table the other way round.
 */
#include "sim/world/world_names.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace KST {
namespace Sim {
namespace {

template <typename T>
struct NamedValue {
    const char* name;
    T value;
};

std::string Lowered(const std::string& text) {
    std::string out(text);
    // The lambda takes unsigned char, so std::tolower never receives a negative value.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

// The key is lowered and every table name is lower case, so case never matters. On a miss
// *out_value is left as it was.
template <typename T, size_t N>
bool Lookup(const NamedValue<T> (&table)[N], const std::string& name, T* out_value) {
    const std::string key = Lowered(name);
    for (const auto& entry : table) {
        if (key == entry.name) {
            *out_value = entry.value;
            return true;
        }
    }
    return false;
}

// "left", "right" and "object" also appear in kMounts, so a carrier is named like the device it
// rides on.
const NamedValue<Device> kDevices[] = {
    {"head", Device::Head},
    {"left", Device::LeftHand},
    {"right", Device::RightHand},
    {"object", Device::TrackedObject},
};

const NamedValue<uint32_t> kButtons[] = {
    {"a", kButtonA},
    {"b", kButtonB},
    {"x", kButtonX},
    {"y", kButtonY},
};

const NamedValue<MountKind> kMounts[] = {
    {"static", MountKind::Static},
    {"left", MountKind::LeftHand},
    {"right", MountKind::RightHand},
    {"object", MountKind::TrackedObject},
};

const NamedValue<BoardType> kBoards[] = {
    {"chessboard", BoardType::Chessboard},
    {"symmetric_circles", BoardType::SymmetricCircles},
    {"asymmetric_circles", BoardType::AsymmetricCircles},
};

const NamedValue<CameraModel> kModels[] = {
    {"pinhole", CameraModel::Pinhole},
    {"fisheye", CameraModel::Fisheye},
};

const NamedValue<Backdrop> kBackdrops[] = {
    {"grey", Backdrop::Grey},
    {"gray", Backdrop::Grey},
    {"green", Backdrop::Green},
};

const NamedValue<bool> kSwitches[] = {
    {"on", true},   {"off", false},   {"1", true},   {"0", false},
    {"true", true}, {"false", false}, {"yes", true}, {"no", false},
};

}  // namespace

bool DeviceFromName(const std::string& name, Device* out_device) { return Lookup(kDevices, name, out_device); }

// Gives the first table name of the device, or "?" for a value not in the table.
const char* DeviceName(Device device) {
    for (const auto& entry : kDevices) {
        if (entry.value == device) {
            return entry.name;
        }
    }
    return "?";
}

bool ButtonFromName(const std::string& name, uint32_t* out_bit) { return Lookup(kButtons, name, out_bit); }
bool MountFromName(const std::string& name, MountKind* out_kind) { return Lookup(kMounts, name, out_kind); }
bool BoardTypeFromName(const std::string& name, BoardType* out_type) { return Lookup(kBoards, name, out_type); }
bool CameraModelFromName(const std::string& name, CameraModel* out_model) { return Lookup(kModels, name, out_model); }
bool SwitchFromName(const std::string& name, bool* out_on) { return Lookup(kSwitches, name, out_on); }
bool BackdropFromName(const std::string& name, Backdrop* out_backdrop) {
    return Lookup(kBackdrops, name, out_backdrop);
}

}  // namespace Sim
}  // namespace KST

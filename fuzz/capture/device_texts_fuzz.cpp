// The texts a device listing is made of: sysfs ids, names and serials, device
// paths and the command line's virtual camera keys.
#include <cstdint>
#include <string>
#include <vector>

#include "capture/camera_identity.h"
#include "capture/sysfs_video_node.h"
#include "capture/virtual_camera_options.h"

namespace {

// Splits the input at zero bytes into fields.
std::vector<std::string> Fields(const uint8_t* data, size_t size) {
    // Starts with one empty field, so an empty input gives one empty field and n zero bytes give n
    // + 1 fields: the bytes "a", 0, 0, "b" give "a", "", "b".
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            fields.emplace_back();
        } else {
            fields.back().push_back(static_cast<char>(data[i]));
        }
    }
    return fields;
}

// A missing index yields one shared empty string, so a short input still reaches every reader
// below.
const std::string& FieldAt(const std::vector<std::string>& fields, size_t index) {
    static const std::string kEmpty;
    return index < fields.size() ? fields[index] : kEmpty;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> fields = Fields(data, size);

    std::string id;
    // The same first field is read as a 2-digit and as a 4-digit hex id; whenever the reader
    // accepts it, the id must have exactly that many characters.
    for (int digits : {2, 4}) {
        if (KST::ParseSysfsHexId(FieldAt(fields, 0), digits, &id) && id.size() != static_cast<size_t>(digits)) {
            __builtin_trap();
        }
    }

    KST::SysfsVideoNode node;
    node.nodeName = FieldAt(fields, 1);
    node.name = FieldAt(fields, 2);
    // The bus comes from the input's length modulo 3, not from a field, so every length tries one
    // of the values 0 to 2.
    node.bus = static_cast<KST::SysfsVideoNode::Bus>(size % 3);
    node.vendorId = FieldAt(fields, 3);
    node.productId = FieldAt(fields, 4);
    node.interfaceNumber = FieldAt(fields, 5);
    node.instance = FieldAt(fields, 6);
    const std::string path = KST::SynthesizeDevicePath(node, FieldAt(fields, 7));
    // The identity of a synthesized path and of a raw field must both stay within
    // kMaxCameraIdentityLength.
    if (KST::CameraIdentityFromPath(path).size() > KST::kMaxCameraIdentityLength ||
        KST::CameraIdentityFromPath(FieldAt(fields, 8)).size() > KST::kMaxCameraIdentityLength) {
        __builtin_trap();
    }

    std::vector<std::string> errors;
    // The whole field list serves as the argument vector; only the absence of a crash is checked,
    // and the errors go unread.
    KST::ParseVirtualCameraArguments(fields, &errors);
    return 0;
}

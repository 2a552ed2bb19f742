/*
 * Reads a video4linux node's sysfs attributes and builds a device path from them.
 * ReadSysfsVideoNode resolves the node's device link and, judging by which attribute files exist,
 * reads it as a USB interface or a PCI function. ParseSysfsHexId normalises every id, so the same
 * device always gives the same text. SanitiseInstance keeps serials and slot names from adding
 * separators. SynthesizeDevicePath then joins the parts in the layout of the bus kind.
 */
#include "capture/sysfs_video_node.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace KST {

namespace fs = std::filesystem;

namespace {

// Sysfs attributes are short; anything longer is not one we understand.
constexpr size_t kMaxAttributeBytes = 256;

// A missing or unreadable file gives an empty string, which every id parse rejects. Only the first
// 256 bytes are kept. Trailing newline, carriage return, space and zero bytes are cut, so "046d\n"
// becomes "046d".
std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::string();
    }
    std::string text(kMaxAttributeBytes, '\0');
    in.read(&text[0], static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\0')) {
        text.pop_back();
    }
    return text;
}

bool Exists(const fs::path& p) {
    std::error_code error;
    // The error_code form makes an unreadable path count as absent instead of throwing.
    return fs::exists(p, error);
}

// Keeps path-safe characters only, so that a serial number cannot break the
// path's "#"-separated layout or end the vendor part early.
std::string SanitiseInstance(const std::string& text) {
    // The length is kept, because each refused character becomes one underscore: "AB#1 2" becomes
    // "AB_1_2".
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        out.push_back(std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == ':' ? c : '_');
    }
    return out;
}

void ReadUsb(const fs::path& interfaceDir, SysfsVideoNode* node) {
    // The interface's parent directory is the USB device, which holds the ids and the serial.
    const fs::path deviceDir = interfaceDir.parent_path();
    std::string interfaceNumber;
    // If any of the three ids fails to parse, the function returns with bus still Other. The path
    // then falls back to the root form, even if vendorId was already written.
    if (!ParseSysfsHexId(ReadAttribute(deviceDir / "idVendor"), 4, &node->vendorId) ||
        !ParseSysfsHexId(ReadAttribute(deviceDir / "idProduct"), 4, &node->productId) ||
        !ParseSysfsHexId(ReadAttribute(interfaceDir / "bInterfaceNumber"), 2, &interfaceNumber)) {
        return;
    }
    node->interfaceNumber = interfaceNumber;
    std::string serial = ReadAttribute(deviceDir / "serial");
    // Without a serial, the device directory's name is used instead.
    node->instance = SanitiseInstance(serial.empty() ? deviceDir.filename().string() : serial);
    node->bus = SysfsVideoNode::Bus::Usb;
}

void ReadPci(const fs::path& deviceDir, SysfsVideoNode* node) {
    std::string subsystemVendor;
    std::string subsystemDevice;
    if (!ParseSysfsHexId(ReadAttribute(deviceDir / "vendor"), 4, &node->vendorId) ||
        !ParseSysfsHexId(ReadAttribute(deviceDir / "device"), 4, &node->productId)) {
        return;
    }
    // Subsystem ids are optional, but both must parse. They are joined device first:
    // subsystem_vendor 0x1234 with subsystem_device 0xabcd gives "abcd1234".
    if (ParseSysfsHexId(ReadAttribute(deviceDir / "subsystem_vendor"), 4, &subsystemVendor) &&
        ParseSysfsHexId(ReadAttribute(deviceDir / "subsystem_device"), 4, &subsystemDevice)) {
        node->subsystemId = subsystemDevice + subsystemVendor;
    }
    // A missing or bad revision leaves the field empty, and the path then omits it.
    ParseSysfsHexId(ReadAttribute(deviceDir / "revision"), 2, &node->revision);
    node->instance = SanitiseInstance(deviceDir.filename().string());
    node->bus = SysfsVideoNode::Bus::Pci;
}

}  // namespace

bool ParseSysfsHexId(const std::string& text, int digits, std::string* out_id) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    // The prefix is stripped only when something follows it, so "0x" alone is read as digits and
    // fails on the "x".
    if (end - begin > 2 && text[begin] == '0' && (text[begin + 1] == 'x' || text[begin + 1] == 'X')) {
        begin += 2;
    }
    if (begin == end) {
        return false;
    }
    unsigned long long value = 0;
    for (size_t i = begin; i < end; ++i) {
        const int c = std::tolower(static_cast<unsigned char>(text[i]));
        int nibble;
        if (c >= '0' && c <= '9') {
            nibble = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            nibble = c - 'a' + 10;
        } else {
            return false;
        }
        value = value * 16 + static_cast<unsigned long long>(nibble);
        // The check runs after each digit, so the value never grows beyond `digits` hex places.
        // With 4 digits, "12345" fails at its fifth digit, while "0000046d" passes as 0x46d.
        if (value >> (4 * digits) != 0) {
            return false;
        }
    }
    char formatted[17];
    // The result is zero-padded to exactly `digits` places: "46d" with 4 gives "046d". The buffer
    // fits 16 digits plus the terminator.
    std::snprintf(formatted, sizeof(formatted), "%0*llx", digits, value);
    *out_id = formatted;
    return true;
}

bool ReadSysfsVideoNode(const std::string& sysfsRoot, const std::string& nodeName, SysfsVideoNode* out_node) {
    const fs::path nodeDir = fs::path(sysfsRoot) / "class" / "video4linux" / nodeName;
    if (!Exists(nodeDir)) {
        return false;
    }
    SysfsVideoNode node;
    node.nodeName = nodeName;
    node.name = ReadAttribute(nodeDir / "name");
    std::error_code error;
    // canonical follows the device link. If that fails, the node keeps bus Other but is still
    // reported.
    const fs::path deviceDir = fs::canonical(nodeDir / "device", error);
    if (!error) {
        // A bInterfaceNumber file marks a USB interface, and vendor plus device files mark a PCI
        // function; anything else stays Other.
        if (Exists(deviceDir / "bInterfaceNumber")) {
            ReadUsb(deviceDir, &node);
        } else if (Exists(deviceDir / "vendor") && Exists(deviceDir / "device")) {
            ReadPci(deviceDir, &node);
        }
    }
    *out_node = std::move(node);
    return true;
}

std::string SynthesizeDevicePath(const SysfsVideoNode& node, const std::string& deviceNode) {
    std::string path;
    switch (node.bus) {
        case SysfsVideoNode::Bus::Usb:
            path = "usb#vid_" + node.vendorId + "&pid_" + node.productId + "&mi_" + node.interfaceNumber + "#" +
                   node.instance;
            break;
        case SysfsVideoNode::Bus::Pci:
            path = "pci#ven_" + node.vendorId + "&dev_" + node.productId;
            if (!node.subsystemId.empty()) {
                path += "&subsys_" + node.subsystemId;
            }
            if (!node.revision.empty()) {
                path += "&rev_" + node.revision;
            }
            path += "#" + node.instance;
            break;
        case SysfsVideoNode::Bus::Other:
            path = "root#video4linux#" + SanitiseInstance(node.nodeName);
            break;
    }
    // The device node follows the braces. With vendorId "046d", productId "0825", interface "00",
    // instance "1-2" and "/dev/video0", the result is
    // "usb#vid_046d&pid_0825&mi_00#1-2#{video4linux}/dev/video0".
    return path + "#{video4linux}" + deviceNode;
}

}  // namespace KST

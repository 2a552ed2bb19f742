#pragma once

#include <string>

namespace KST {

// What sysfs tells about one video4linux node, as read from
// <sysfs>/class/video4linux/videoN and the device it belongs to.
struct SysfsVideoNode {
    std::string nodeName;  // "video0"
    std::string name;      // the node's display name
    enum class Bus { Other, Usb, Pci } bus = Bus::Other;
    // USB: the interface's number and the device's ids and serial (or port path).
    // PCI: vendor and device ids, the subsystem ids, the revision and the slot.
    std::string vendorId;
    std::string productId;
    std::string interfaceNumber;
    std::string subsystemId;
    std::string revision;
    std::string instance;
};

// Reads what the device path is made of for `nodeName` under `sysfsRoot` ("/sys").
// Returns false when the node has no directory there.
bool ReadSysfsVideoNode(const std::string& sysfsRoot, const std::string& nodeName, SysfsVideoNode* out_node);

// A device path in the style the camera identity is cut from:
//   usb#vid_046d&pid_0825&mi_00#<serial or port>#{video4linux}<device node>
//   pci#ven_1131&dev_7160&subsys_12abe888&rev_03#<slot>#{video4linux}<device node>
//   root#video4linux#<node>#{video4linux}<device node>   (no vendor ids)
// The vendor part ends before the "{", so the identity stays the same whichever
// node number the device gets.
std::string SynthesizeDevicePath(const SysfsVideoNode& node, const std::string& deviceNode);

// Normalises a sysfs id text ("046d\n", "0x1131\n") to `digits` lower-case hex
// digits; false when it is not a hex number that fits.
bool ParseSysfsHexId(const std::string& text, int digits, std::string* out_id);

}  // namespace KST

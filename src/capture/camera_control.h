#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KST {

enum class CameraControlType { Integer, Boolean, Menu, Button };

// One adjustable setting of a capture device (brightness, exposure, focus, ...),
// as the "Camera Settings" window lists it.
struct CameraControl {
    uint32_t id = 0;
    std::string name;
    CameraControlType type = CameraControlType::Integer;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;
    int32_t defaultValue = 0;
    int32_t value = 0;
    bool readOnly = false;
    // Set while another control makes this one ineffective (e.g. manual exposure
    // under automatic exposure); it can still be set.
    bool inactive = false;
    // Menu controls: value and label of each entry.
    std::vector<std::pair<int32_t, std::string>> menuItems;
};

}  // namespace KST

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/frame_size.h"

namespace KST {

// A virtual capture device asked for on the command line:
//   --virtual-camera                 the simulated world's camera
//   --virtual-camera=scenario        the same
//   --virtual-camera=video:PATH      a video file, looping
//   --virtual-camera=images:FOLDER   the images of a folder, in name order, looping
//   --virtual-camera=zed             a stereo camera through the stereo SDK
// The key may be repeated; leading '-' and '/' are skipped, as for every key.
// ",mjpeg" after scenario, video:PATH or images:FOLDER sends that camera's
// frames as motion JPEG, as USB cameras do (so the tool decodes them).
struct VirtualCameraRequest {
    enum class Kind { Scenario, Video, Images, Stereo } kind = Kind::Scenario;
    std::string source;  // the file or folder of Video and Images
    bool mjpeg = false;
};

// The virtual cameras of an argument vector, in order. Arguments that are not
// this key are left to others. An argument with this key and a value it does not
// know is left out and described in `out_errors`.
std::vector<VirtualCameraRequest> ParseVirtualCameraArguments(const std::vector<std::string>& args,
                                                              std::vector<std::string>* out_errors);

// Virtual cameras take any size within these bounds; a wanted size outside them
// is brought to the nearest one inside.
constexpr int32_t kVirtualMinSize = 16;
constexpr int32_t kVirtualMaxWidth = 7680;
constexpr int32_t kVirtualMaxHeight = 4320;
FrameSize VirtualFrameSize(int32_t wantedWidth, int32_t wantedHeight);

// The vid/pid-style device path of the virtual camera at position `ordinal` of
// the command line: "virtual#vid_ffff&pid_<productId>&mi_00#<ordinal>#{virtual}<source>".
// The camera identity is cut from it, so it stays the same whichever provider
// lists the device.
std::string VirtualDevicePath(const char* productId, size_t ordinal, const std::string& source);
// The ordinal of such a path; false for any other path.
bool VirtualDeviceOrdinal(const std::string& path, size_t* out_ordinal);

}  // namespace KST

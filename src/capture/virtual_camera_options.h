#pragma once

#include <string>
#include <vector>

// A virtual capture device asked for on the command line:
//   --virtual-camera                 the simulated world's camera
//   --virtual-camera=scenario        the same
//   --virtual-camera=video:PATH      a video file, looping
//   --virtual-camera=images:FOLDER   the images of a folder, in name order, looping
//   --virtual-camera=zed             a stereo camera through the stereo SDK
// The key may be repeated; leading '-' and '/' are skipped, as for every key.
struct VirtualCameraRequest {
    enum class Kind { Scenario, Video, Images, Stereo } kind = Kind::Scenario;
    std::string source;  // the file or folder of Video and Images
};

// The virtual cameras of an argument vector, in order. Arguments that are not
// this key are left to others. An argument with this key and a value it does not
// know is left out and described in `out_errors`.
std::vector<VirtualCameraRequest> ParseVirtualCameraArguments(const std::vector<std::string>& args,
                                                           std::vector<std::string>* out_errors);

#include "tool/command_line_info.h"

#include <cstring>

#include "tool/tool_options.h"

#ifndef CT_VERSION
#define CT_VERSION "unknown"
#endif

namespace KST {
namespace {

const char kUsage[] =
    "Usage: camera_tool [OPTION]...\n"
    "       camera_tool calibrate (images:DIR | video:FILE) [OPTION]...\n"
    "                 --out PROFILE.xml   (headless; 'camera_tool calibrate --help')\n"
    "Calibrates an external video camera for mixed-reality capture: the camera's\n"
    "intrinsics, its pose in the headset's tracking space and the chroma key, saved\n"
    "as a camera profile and handed to the VR runtime.\n"
    "\n"
    "Options (a leading '-' or '/' is optional; other arguments are ignored):\n"
    "  tarsa_ip=ADDRESS     calibrate for a standalone headset at ADDRESS over the\n"
    "                       headset link, instead of the PC runtime\n"
    "  tarsa_port=PORT      the headset link's TCP port (default %d)\n"
    "  --virtual-camera[=scenario|video:PATH|images:FOLDER|zed]\n"
    "                       add a virtual capture device (repeatable): the simulated\n"
    "                       world's camera (the default; needs the simulator\n"
    "                       component), a video file or a folder of images played in\n"
    "                       a loop, or the simulated stereo camera\n"
    "  -h, --help           print this help and exit\n"
    "  --version            print the version and exit\n"
    "\n"
    "Environment:\n"
    "  LIBKST_DLL_DIR       folder searched first for the VR runtime library\n"
    "  CT_ASSET_DIR         folder searched first for the assets (controller models,\n"
    "                       calibration settings)\n"
    "  CT_DEVICE_MODULE_DIR folder searched first for device modules (simulated cameras)\n"
    "  CT_SIM_SCENARIO      the simulated world's scenario file\n"
    "  CT_SIM_CONTROL       the simulated world's control socket\n";

}  // namespace

bool PrintCommandLineInformation(int argc, const char* const* argv, std::FILE* out) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fprintf(out, kUsage, kDefaultTarsaPort);
            return true;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::fprintf(out, "camera_tool %s\n", CT_VERSION);
            return true;
        }
    }
    return false;
}

}  // namespace KST

/*
 * Handles the command line before the tool starts: it answers help and version requests and
 * refuses any argument that is not an option of the tool. A first pass looks for help or version
 * anywhere among the arguments, so those win even next to an unknown option. A second pass stops
 * at the first argument IsToolOption rejects, naming it and printing the usage on the error
 * stream. The usage text is a printf format whose one conversion takes the default headset-link
 * port.
 */
#include "tool/command_line_info.h"

#include <cstring>

#include "tool/tool_options.h"

#ifndef CT_VERSION
// Used when the build defines no version string.
#define CT_VERSION "unknown"
#endif

namespace KST {
namespace {

// Passed to fprintf as the format, so any literal percent sign added to this text must be written
// doubled.
const char kUsage[] =
    "Usage: camera_tool [OPTION]...\n"
    "       camera_tool calibrate (images:DIR | video:FILE | session:DIR) [OPTION]...\n"
    "                 --out PROFILE.xml   (headless; 'camera_tool calibrate --help')\n"
    "Calibrates an external video camera for mixed-reality capture: the camera's\n"
    "intrinsics, its pose in the headset's tracking space and the chroma key, saved\n"
    "as a camera profile and handed to the VR runtime. \"Export...\" beside the save\n"
    "also writes it as ROS camera_info YAML, OpenCV YAML or JSON of the intrinsics,\n"
    "a JSON of the whole result, or externalcamera.cfg for a carried camera.\n"
    "\n"
    "Options (a leading '-' or '/' is optional; any other argument is refused):\n"
    "  --tracking=auto|kst|openxr\n"
    "                       where head and controller tracking comes from: the kst_\n"
    "                       runtime library, or an OpenXR runtime (such as Monado or\n"
    "                       SteamVR, with XR_MND_headless). auto (the default) takes\n"
    "                       the kst_ runtime when its library is found, else OpenXR\n"
    "                       when the loader finds an active runtime\n"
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
    "  XR_RUNTIME_JSON      the OpenXR runtime's manifest (else the active runtime)\n"
    "  CT_ASSET_DIR         folder searched first for the assets (controller models,\n"
    "                       calibration settings)\n"
    "  CT_DEVICE_MODULE_DIR folder searched first for device modules (simulated cameras)\n"
    "  CT_SIM_SCENARIO      the simulated world's scenario file\n"
    "  CT_SIM_CONTROL       the simulated world's control socket\n";

// The options the tool's readers take, after their leading '-' and '/': a key
// that ends in '=' takes a value, any other is a whole word.
constexpr const char* kOptionKeys[] = {"tarsa_ip=", "tarsa_port=", "tracking=", "virtual-camera", "virtual-camera="};

bool IsToolOption(const char* arg) {
    // Any run of leading '-' and '/' is stripped, so "--tracking=kst", "-tracking=kst" and
    // "/tracking=kst" all become "tracking=kst".
    while (*arg == '-' || *arg == '/') {
        ++arg;
    }
    for (const char* key : kOptionKeys) {
        const size_t length = std::strlen(key);
        const bool takesValue = key[length - 1] == '=';
        // Keys ending in '=' match by prefix, so "virtual-camera=zed" matches "virtual-camera=";
        // other keys must match the whole word, so a bare "tarsa_port" without '=' is refused.
        if (takesValue ? std::strncmp(arg, key, length) == 0 : std::strcmp(arg, key) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool AnswerCommandLine(int argc, const char* const* argv, std::FILE* out, std::FILE* err, int* out_exitCode) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // The comparisons are exact, so "/help" or "help" is not taken as a help request and is
        // refused later as an unknown option.
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fprintf(out, kUsage, kDefaultTarsaPort);
            *out_exitCode = 0;
            return true;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::fprintf(out, "camera_tool %s\n", CT_VERSION);
            *out_exitCode = 0;
            return true;
        }
    }
    // Runs only when no help or version request was found.
    for (int i = 1; i < argc; ++i) {
        if (!IsToolOption(argv[i])) {
            std::fprintf(err, "camera_tool: unknown option '%s'\n\n", argv[i]);
            std::fprintf(err, kUsage, kDefaultTarsaPort);
            *out_exitCode = 2;
            return true;
        }
    }
    // False means every argument is an option of the tool and the program goes on to start.
    return false;
}

}  // namespace KST

#pragma once

// Points the OpenXR loader at the runtime CT_TEST_OPENXR_RUNTIME names (the
// manifest of a Monado build), run the way it runs without a display: its
// null compositor and its remote driver on a loopback port of its own. The
// runtime reads its configuration from $XDG_CONFIG_HOME/monado, so each test
// or benchmark gives it a folder of its own.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace KST::testing {

// A TCP port on the loopback interface that nobody listens on now; 0 when
// the system hands none out.
inline int FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool bound = s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                       getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    if (s >= 0) {
        close(s);
    }
    return bound ? ntohs(address.sin_port) : 0;
}

// The manifest CT_TEST_OPENXR_RUNTIME names, or "" when none is named.
inline std::string TestOpenXrRuntimeManifest() {
    const char* manifest = std::getenv("CT_TEST_OPENXR_RUNTIME");
    return manifest != nullptr ? manifest : "";
}

// Writes the runtime's configuration into `configHome` (an existing folder
// of the caller's own) and sets the environment the loader and the runtime
// read. False, with `why` set, when no runtime is named or no port is free.
inline bool UseTestOpenXrRuntime(const std::filesystem::path& configHome, std::string* why) {
    const std::string manifest = TestOpenXrRuntimeManifest();
    if (manifest.empty()) {
        *why = "CT_TEST_OPENXR_RUNTIME names no OpenXR runtime manifest";
        return false;
    }
    const int port = FreeLoopbackPort();
    if (port == 0) {
        *why = "no free loopback port for the runtime's remote driver";
        return false;
    }
    std::filesystem::create_directories(configHome / "monado");
    std::ofstream(configHome / "monado" / "config_v0.json")
        << R"({ "active": "remote", "remote": { "version": 0, "port": )" << port << R"(, "view_count": 2 } })";
    setenv("XR_RUNTIME_JSON", manifest.c_str(), 1);
    setenv("XRT_COMPOSITOR_NULL", "1", 1);
    setenv("P_OVERRIDE_ACTIVE_CONFIG", "remote", 1);
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    return true;
}

}  // namespace KST::testing

// ct_headset_service: the headset's calibration service, simulated.
//
//   ct_headset_service [--bind ADDRESS] [--port N] [--rate HZ] [--version N | --no-version]
//                      [--world [--scenario FILE] [--world-control SOCKET]]
//
// With --world the poses and the right controller's A (confirm) and B
// (previous) buttons come from a simulated world of this process, read from
// FILE (or the scenario named by CT_SIM_SCENARIO, or the built-in default) and
// driven through the control socket SOCKET. The socket is never taken from
// CT_SIM_CONTROL: that one belongs to the tool's own world.
//
// Prints "listening on ADDRESS:PORT" once it accepts connections, then reads
// one command per line on standard input (see service_command.h) and answers
// each with "ok" or "error: ...". "quit" ends it; so do SIGINT and SIGTERM.
// When standard input ends the service keeps running until it is signalled.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/headset_service/headset_service.h"
#include "sim/headset_service/world_source.h"
#include "sim/world/world.h"

namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

void OnStopSignal(int) { g_stopRequested = 1; }

struct WorldOptions {
    bool enabled = false;
    std::string scenarioPath;
    std::string controlPath;
};

void PrintUsage() {
    std::fprintf(stderr,
                 "usage: ct_headset_service [--bind ADDRESS] [--port N] [--rate HZ] [--version N | --no-version]\n"
                 "                          [--world [--scenario FILE] [--world-control SOCKET]]\n");
}

bool ParseNumber(const char* text, double* out_value) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0') {
        return false;
    }
    *out_value = value;
    return true;
}

bool ParseArguments(int argc, char** argv, KST::HeadsetServiceOptions* out_options, WorldOptions* out_world) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        double number = 0.0;
        if (arg == "--no-version") {
            out_options->sendVersion = false;
        } else if (arg == "--world") {
            out_world->enabled = true;
        } else if (arg == "--scenario" && hasValue) {
            out_world->scenarioPath = argv[++i];
        } else if (arg == "--world-control" && hasValue) {
            out_world->controlPath = argv[++i];
        } else if (arg == "--bind" && hasValue) {
            out_options->bindAddress = argv[++i];
        } else if ((arg == "--port" || arg == "--rate" || arg == "--version") && hasValue &&
                   ParseNumber(argv[++i], &number)) {
            if (arg == "--port") {
                if (number < 0 || number > 65535) return false;
                out_options->port = static_cast<int32_t>(number);
            } else if (arg == "--rate") {
                if (!(number >= 0 && number <= 10000)) return false;
                out_options->poseRateHz = number;
            } else {
                out_options->version = static_cast<int32_t>(number);
            }
        } else {
            return false;
        }
    }
    return true;
}

// Reads standard input line by line straight from the descriptor, so that
// waiting for input and watching for a stop signal never miss buffered lines.
class LineReader {
  public:
    // Returns true with a line, false when no whole line is there yet.
    bool NextLine(std::string* out_line) {
        const size_t end = pending_.find('\n');
        if (end == std::string::npos) {
            return false;
        }
        *out_line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return true;
    }

    // Waits up to 100 ms for more input; false once the input has ended.
    bool ReadMore() {
        pollfd entry{STDIN_FILENO, POLLIN, 0};
        if (poll(&entry, 1, 100) < 1) {
            return true;
        }
        char chunk[4096];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n <= 0) {
            return n < 0 && errno == EINTR;
        }
        pending_.append(chunk, static_cast<size_t>(n));
        return true;
    }

  private:
    std::string pending_;
};

bool StartWorld(const WorldOptions& options, KST::Sim::World& world, KST::HeadsetService& service,
                std::string* out_error) {
    std::string scenario = options.scenarioPath;
    if (scenario.empty()) {
        const char* fromEnvironment = std::getenv("CT_SIM_SCENARIO");
        scenario = fromEnvironment != nullptr ? fromEnvironment : "";
    }
    if (!scenario.empty() && !world.LoadScenarioFile(scenario, out_error)) {
        return false;
    }
    if (!options.controlPath.empty() && !world.StartControlServer(options.controlPath, out_error)) {
        return false;
    }
    service.SetPoseProvider(KST::MakeWorldPoseProvider(world));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    KST::HeadsetServiceOptions options;
    WorldOptions worldOptions;
    if (!ParseArguments(argc, argv, &options, &worldOptions) ||
        (!worldOptions.enabled && !(worldOptions.scenarioPath.empty() && worldOptions.controlPath.empty()))) {
        PrintUsage();
        return 2;
    }
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);

    KST::Sim::World world;
    KST::HeadsetService service;
    std::string error;
    if (worldOptions.enabled && !StartWorld(worldOptions, world, service, &error)) {
        std::fprintf(stderr, "ct_headset_service: %s\n", error.c_str());
        return 1;
    }
    if (!service.Start(options, &error)) {
        std::fprintf(stderr, "ct_headset_service: %s\n", error.c_str());
        return 1;
    }
    std::printf("listening on %s:%u\n", options.bindAddress.c_str(), static_cast<unsigned>(service.Port()));
    std::fflush(stdout);

    LineReader input;
    bool inputOpen = true;
    while (!g_stopRequested) {
        std::string line;
        if (!input.NextLine(&line)) {
            if (!inputOpen) {
                poll(nullptr, 0, 100);
            } else {
                inputOpen = input.ReadMore();
            }
            continue;
        }
        if (line == "quit") {
            break;
        }
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        std::printf("%s\n", service.ExecuteLine(line).c_str());
        std::fflush(stdout);
    }
    service.Stop();
    return 0;
}

// ct_simctl: sends one command to the simulated world's control socket and
// prints the reply.
//
//   ct_simctl [-s SOCKET] COMMAND [ARGS...]
//
// SOCKET defaults to $CT_SIM_CONTROL. Exit status: 0 for an "ok" reply, 1 for
// an "error" reply, 2 when the socket cannot be reached or the usage is wrong.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/world/world.h"

int main(int argc, char** argv) {
    std::string socketPath;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-s") == 0) {
        socketPath = argv[2];
        first = 3;
    } else if (const char* env = std::getenv("CT_SIM_CONTROL")) {
        socketPath = env;
    }
    if (socketPath.empty() || first >= argc) {
        std::fprintf(stderr, "usage: ct_simctl [-s SOCKET] COMMAND [ARGS...]  (SOCKET defaults to $CT_SIM_CONTROL)\n");
        return 2;
    }
    std::string line;
    for (int i = first; i < argc; ++i) {
        if (i > first) {
            line += ' ';
        }
        line += argv[i];
    }
    std::string reply;
    std::string error;
    if (!KST::Sim::SendControlCommand(socketPath, line, &reply, &error)) {
        std::fprintf(stderr, "ct_simctl: %s\n", error.c_str());
        return 2;
    }
    std::printf("%s\n", reply.c_str());
    return reply.rfind("ok", 0) == 0 ? 0 : 1;
}

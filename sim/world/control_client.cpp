/*
 * Sends one command line to a control server over a Unix stream socket and reads back one reply
 * line. Each call opens its own connection, writes the line plus a newline, reads until a newline,
 * end of stream or error, and then closes the connection. Sending and receiving each time out
 * after five seconds. A reply counts only if it ended in a newline, and out_reply is written only
 * on success.
 */
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sim/world/world.h"

namespace KST {
namespace Sim {

bool SendControlCommand(const std::string& socketPath, const std::string& line, std::string* out_reply,
                        std::string* out_error) {
    auto fail = [&](const std::string& why) {
        if (out_error != nullptr) {
            *out_error = why;
        }
        return false;
    };
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must leave room for the terminator, so a path as long as the buffer is refused.
    if (socketPath.empty() || socketPath.size() >= sizeof addr.sun_path) {
        return fail("bad control socket path");
    }
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return fail(std::string("socket: ") + std::strerror(errno));
    }
    timeval timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        const std::string why = "cannot connect to " + socketPath + ": " + std::strerror(errno);
        close(fd);
        return fail(why);
    }
    const std::string request = line + "\n";
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. A partial send also
    // counts as failure.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        close(fd);
        return fail("cannot send the command");
    }
    std::string reply;
    char c = 0;
    for (;;) {
        const ssize_t n = recv(fd, &c, 1, 0);
        // An interrupted read is retried; a timeout, an error or end of stream ends the loop.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || c == '\n') {
            break;
        }
        reply.push_back(c);
    }
    close(fd);
    // c holds the last byte read, so an empty stream or a reply cut off before its newline fails
    // here.
    if (c != '\n') {
        return fail("no reply from " + socketPath);
    }
    *out_reply = reply;
    return true;
}

}  // namespace Sim
}  // namespace KST

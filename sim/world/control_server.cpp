/*
 * Runs a line-based command server on a Unix-domain socket in its own thread. Start checks the
 * path, removes a dead server's socket file, binds, makes the file owner-only, listens, opens a
 * wake pipe and starts Serve. Serve polls the wake pipe, the listener and every client.
 * HandleInput cuts each client's bytes into lines and hands them one at a time to the handler on
 * the serving thread. Stop writes to the wake pipe, joins the thread and removes the socket file
 * only if its inode is still the one Start bound.
 */
#include "sim/world/control_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kernel/thread_start.h"
#include "sim/world/control_command.h"

namespace KST {
namespace Sim {
namespace {

// A connection beyond this count is accepted and closed at once, with no reply.
constexpr size_t kMaxClients = 16;

// Reads errno when called, so it must come straight after the failing call, before anything else
// can change errno.
std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

bool MakeAddress(const std::string& path, sockaddr_un* out_addr, std::string* out_error) {
    std::memset(out_addr, 0, sizeof *out_addr);
    out_addr->sun_family = AF_UNIX;
    // The path must be shorter than sun_path so that the copy below, which is size + 1 bytes,
    // always keeps the terminating NUL.
    if (path.empty() || path.size() >= sizeof out_addr->sun_path) {
        *out_error =
            "control socket path is empty or longer than " + std::to_string(sizeof out_addr->sun_path - 1) + " bytes";
        return false;
    }
    std::memcpy(out_addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// True when a server already answers at the address.
bool SomeoneListens(const sockaddr_un& addr) {
    // Only a successful connect counts as live. A refused connect on a dead file, or a failed
    // socket(), both read as "nobody", so the caller goes on to unlink.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool live = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return live;
}

// Removes a socket file left behind by a process that died; refuses to touch
// anything else that happens to sit at the path.
bool ClearStaleSocket(const std::string& path, const sockaddr_un& addr, std::string* out_error) {
    struct stat st;
    // lstat does not follow links, so a symlink at the path is reported as "not a socket" and is
    // never followed or removed.
    if (lstat(path.c_str(), &st) != 0) {
        return true;  // nothing there
    }
    if (!S_ISSOCK(st.st_mode)) {
        *out_error = path + " exists and is not a socket";
        return false;
    }
    if (SomeoneListens(addr)) {
        *out_error = path + " is in use by another process";
        return false;
    }
    if (unlink(path.c_str()) != 0) {
        *out_error = Errno("cannot remove stale socket " + path);
        return false;
    }
    return true;
}

bool PeerIsSameUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // SO_PEERCRED gives the peer's credentials, which are compared with this process's effective
    // uid. If getsockopt fails, the peer counts as a stranger.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

bool SendLine(int fd, const std::string& reply) {
    const std::string line = reply + "\n";
    size_t sent = 0;
    while (sent < line.size()) {
        // MSG_DONTWAIT keeps a slow reader from stalling every client: a full send buffer fails
        // with EAGAIN and the client is dropped. MSG_NOSIGNAL turns a vanished peer into an error
        // instead of SIGPIPE. Partial sends loop until the whole line is out.
        const ssize_t n = send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;  // a client that does not read its replies is dropped
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// One connected client: the bytes of its unfinished line.
struct Client {
    int fd = -1;
    std::string pending;
    bool discarding = false;  // inside an over-long line, until its end
};

// Splits the received bytes into lines and answers each. False when the
// client should be dropped.
bool HandleInput(Client* client, const char* data, size_t size, const ControlServer::Handler& handler) {
    // pending carries an unfinished line across recv calls. Once it grows past 1024 bytes it is
    // emptied and the rest up to '\n' is skipped, and that line gets a single "error: line too
    // long". For example, 1025 bytes then '\n' is refused, while exactly 1024 bytes reach the
    // handler.
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\n') {
            if (!client->discarding) {
                client->pending.push_back(c);
                if (client->pending.size() > kMaxCommandLength) {
                    client->pending.clear();
                    client->discarding = true;
                }
            }
            continue;
        }
        std::string reply;
        if (client->discarding) {
            reply = "error: line too long";
        } else {
            reply = handler(client->pending);
        }
        client->pending.clear();
        client->discarding = false;
        if (!SendLine(client->fd, reply)) {
            return false;
        }
    }
    return true;
}

}  // namespace

ControlServer::ControlServer(Handler handler) : handler_(std::move(handler)) {}

// Stop runs before the members are destroyed, so the thread never outlives handler_ or the
// descriptors.
ControlServer::~ControlServer() { Stop(); }

bool ControlServer::Start(const std::string& path, std::string* out_error) {
    std::string error;
    sockaddr_un addr;
    // A second Start on a running server is refused and keeps the first path.
    if (listenFd_ >= 0) {
        error = "control server already running on " + path_;
    } else if (MakeAddress(path, &addr, &error) && ClearStaleSocket(path, addr, &error)) {
        listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct stat st;
        if (listenFd_ < 0) {
            error = Errno("socket");
        } else if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            error = Errno("cannot bind control socket " + path);
        } else if (chmod(path.c_str(), S_IRUSR | S_IWUSR) != 0 || lstat(path.c_str(), &st) != 0) {
            error = Errno("cannot restrict control socket " + path);
            // A bound but unusable socket file is removed so that the next Start does not find it
            // in the way.
            unlink(path.c_str());
        } else if (listen(listenFd_, 8) != 0 || pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
            error = Errno("cannot listen on control socket " + path);
            unlink(path.c_str());
        } else {
            socketInode_ = st.st_ino;
            path_ = path;
            thread_ = StartThread([this] { Serve(); });
            return true;
        }
    }
    // On every failure path the thread was never started, so only the listening descriptor, if one
    // was opened, has to be released here.
    if (listenFd_ >= 0 && !thread_.joinable()) {
        close(listenFd_);
        listenFd_ = -1;
    }
    if (out_error != nullptr) {
        *out_error = error;
    }
    return false;
}

void ControlServer::Stop() {
    if (!thread_.joinable()) {
        return;
    }
    const char byte = 0;
    // One byte is enough to wake poll. The pipe is non-blocking, so this write cannot hang.
    ssize_t ignored = write(wakeFds_[1], &byte, 1);
    (void)ignored;
    thread_.join();
    close(listenFd_);
    close(wakeFds_[0]);
    close(wakeFds_[1]);
    listenFd_ = wakeFds_[0] = wakeFds_[1] = -1;
    // Remove the socket file only while it is still ours.
    struct stat st;
    // If another server has since bound its own socket at the same path, the inode differs and
    // that file is left in place.
    if (lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_ino == socketInode_) {
        unlink(path_.c_str());
    }
    path_.clear();
}

void ControlServer::Serve() {
    std::vector<Client> clients;
    for (;;) {
        // The poll set is rebuilt each round because clients come and go. Slot 0 is the wake pipe,
        // slot 1 the listener, and slot i + 2 is client i.
        std::vector<pollfd> fds;
        fds.push_back({wakeFds_[0], POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (const Client& c : clients) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // Any event on the wake pipe, including a hang-up, ends the loop.
        if (fds[0].revents != 0) {
            break;
        }
        // Clients first: their indices in fds match the vector before any accept.
        for (size_t i = clients.size(); i-- > 0;) {
            const short ev = fds[i + 2].revents;
            if (ev == 0) {
                continue;
            }
            char buffer[4096];
            // An error or hang-up without POLLIN gives n = 0, which drops the client just like an
            // orderly close.
            const ssize_t n = (ev & POLLIN) ? recv(clients[i].fd, buffer, sizeof buffer, 0) : 0;
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0 || !HandleInput(&clients[i], buffer, static_cast<size_t>(n), handler_)) {
                close(clients[i].fd);
                clients.erase(clients.begin() + static_cast<long>(i));
            }
        }
        // The accept comes after the client loop so that a newly appended client cannot upset the
        // index mapping above.
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                if (clients.size() >= kMaxClients) {
                    close(fd);
                } else if (!PeerIsSameUser(fd)) {
                    SendLine(fd, "error: permission denied");
                    close(fd);
                } else {
                    clients.push_back(Client{fd, {}, false});
                }
            }
        }
    }
    // Open connections are closed only here, after the loop has ended.
    for (const Client& c : clients) {
        close(c.fd);
    }
}

}  // namespace Sim
}  // namespace KST

#pragma once

// A line-based command server on a Unix-domain stream socket. Each line
// received from a client is handed to the handler and its reply is sent back
// with a line end. Only processes of the same user may talk to it: the
// socket file is made private to the user and each peer's user id is checked.

#include <functional>
#include <string>
#include <thread>

namespace KST {
namespace Sim {

class ControlServer {
  public:
    using Handler = std::function<std::string(const std::string& line)>;

    explicit ControlServer(Handler handler);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Binds the socket and starts the serving thread. A stale socket file
    // left by a dead process is replaced; a live one, or any other kind of
    // file at path, is an error.
    bool Start(const std::string& path, std::string* out_error);
    void Stop();

    const std::string& Path() const { return path_; }

  private:
    void Serve();

    Handler handler_;
    std::string path_;
    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    unsigned long socketInode_ = 0;
    std::thread thread_;
};

}  // namespace Sim
}  // namespace KST

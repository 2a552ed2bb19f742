#pragma once

// Plays the headset's side of the headset link: listens on a TCP port, greets
// each client with a version frame, then streams pose frames at the headset's
// rate, and sends event frames and deliberately broken data on command. One
// client at a time; when it leaves, the next one is accepted.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "headset_link/pose_record.h"
#include "sim/headset_service/service_command.h"

namespace KST {

struct HeadsetServiceOptions {
    std::string bindAddress = "127.0.0.1";
    int32_t port = 25671;  // 0 picks a free port (see HeadsetService::Port)
    double poseRateHz = 72.0;
    bool sendVersion = true;
    int32_t version = 1;
};

class HeadsetService {
  public:
    // Button events of the headset's user, sent as event frames right after
    // the pose frame they were read with.
    struct ButtonEvents {
        bool confirm = false;
        bool previous = false;
    };

    // Fills the pose record of the next pose frame from an outside source (the
    // simulated world) and reports the button events since the last call;
    // commanded poses are used when none is set.
    using PoseProvider = std::function<void(PoseRecordValues& inout_values, ButtonEvents& out_events)>;

    HeadsetService() = default;
    ~HeadsetService();

    HeadsetService(const HeadsetService&) = delete;
    HeadsetService& operator=(const HeadsetService&) = delete;

    bool Start(const HeadsetServiceOptions& options, std::string* out_error);
    void Stop();

    // The port actually listened on.
    uint16_t Port() const { return boundPort_; }

    void SetPoseProvider(PoseProvider provider);

    // Waits until a client is connected; false on time-out.
    bool WaitForClient(std::chrono::milliseconds timeout);
    bool HasClient() const;

    // Applies one command; false with a reason when it cannot be carried out.
    bool Execute(const ServiceCommand& command, std::string* out_error);

    // Parses and applies one command line; the reply is "ok" or "error: ...".
    std::string ExecuteLine(const std::string& line);

  private:
    void ServeLoop();
    void AcceptClient();
    void StreamToClient();
    bool ClientHungUp();

    // Called with sendMutex_ held.
    bool SendLocked(const std::vector<uint8_t>& bytes);
    void CloseClientLocked();

    bool SendToClient(const std::vector<uint8_t>& bytes, std::string* out_error);
    std::vector<uint8_t> NextPoseFrame();
    void SetDeviceValue(const ServiceCommand& command);

    int listenSocket_ = -1;
    uint16_t boundPort_ = 0;
    std::thread thread_;
    std::atomic<bool> stopping_{false};

    // Guards the client socket and everything sent on it, so frames from the
    // stream and from commands never interleave.
    mutable std::mutex sendMutex_;
    std::condition_variable clientChanged_;
    int clientSocket_ = -1;

    // Guards the values below.
    std::mutex stateMutex_;
    std::condition_variable rateChanged_;
    PoseRecordValues values_;
    PoseProvider poseProvider_;
    double poseRateHz_ = 72.0;
    bool sendVersion_ = true;
    int32_t version_ = 1;
    std::chrono::steady_clock::time_point startTime_;
};

}  // namespace KST

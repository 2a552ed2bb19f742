#include "tool/headset_adapter.h"

#include <chrono>

#include "headset_link/headset_link.h"
#include "headset_link/headset_reconnect.h"

namespace KST {

namespace {

class HeadsetAdapter : public HeadsetBackend {
  public:
    bool Connect(const std::string& address, int32_t port, HeadsetLinkHost& host) override {
        link = std::make_unique<HeadsetLink>(host);
        link->ConnectToHeadset(address, port);
        reconnect = std::make_unique<HeadsetReconnect>(*link, [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        });
        return link->IsConnected();
    }
    void Poll() override {
        if (link) {
            link->PollHeadset();
            reconnect->Update();
        }
    }
    HeadsetLinkState State() const override { return reconnect ? reconnect->State() : HeadsetLinkState::kLost; }
    void Disconnect() override {
        if (link) {
            link->DisconnectFromHeadset();
        }
    }
    bool RightControllerTracked() const override { return link && link->Poses().rightHandTracked; }
    Pose LatestRawPose() const override { return link ? link->Poses().rawPose : Pose{}; }
    HeadsetPoses* Poses() override { return link ? &link->Poses() : nullptr; }

  private:
    std::unique_ptr<HeadsetLink> link;
    std::unique_ptr<HeadsetReconnect> reconnect;
};

}  // namespace

std::unique_ptr<HeadsetBackend> CreateHeadsetAdapter() { return std::make_unique<HeadsetAdapter>(); }

}  // namespace KST

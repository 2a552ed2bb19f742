/*
 * Wraps a headset link and its reconnect helper behind the backend interface. Connect builds both,
 * with the helper timing in steady-clock seconds, and Poll feeds the link and the helper each
 * pass. Before Connect, State reports lost and the pose queries return empty values.
 */
#include "tool/headset_adapter.h"

#include <chrono>

#include "headset_link/headset_link.h"
#include "headset_link/headset_reconnect.h"

namespace KST {

namespace {

class HeadsetAdapter : public HeadsetBackend {
  public:
    bool Connect(const std::string& address, int32_t port, HeadsetLinkHost& host) override {
        link_ = std::make_unique<HeadsetLink>(host);
        link_->ConnectToHeadset(address, port);
        reconnect_ = std::make_unique<HeadsetReconnect>(*link_, [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        });
        // The result reports only the first attempt; any later reconnecting is left to the helper,
        // which Poll updates.
        return link_->IsConnected();
    }
    void Poll() override {
        if (link_) {
            link_->PollHeadset();
            reconnect_->Update();
        }
    }
    HeadsetLinkState State() const override { return reconnect_ ? reconnect_->State() : HeadsetLinkState::kLost; }
    void Disconnect() override {
        if (link_) {
            link_->DisconnectFromHeadset();
        }
    }
    bool RightControllerTracked() const override { return link_ && link_->Poses().rightHandTracked; }
    // An empty Pose when no link has been made.
    Pose LatestRawPose() const override { return link_ ? link_->Poses().rawPose : Pose{}; }
    HeadsetPoses* Poses() override { return link_ ? &link_->Poses() : nullptr; }

  private:
    std::unique_ptr<HeadsetLink> link_;
    std::unique_ptr<HeadsetReconnect> reconnect_;
};

}  // namespace

std::unique_ptr<HeadsetBackend> CreateHeadsetAdapter() { return std::make_unique<HeadsetAdapter>(); }

}  // namespace KST

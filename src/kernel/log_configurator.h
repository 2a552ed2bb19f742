#pragma once

#include <cstdint>
#include <mutex>

#include "kernel/log.h"

namespace kstlog {

// Keeps the list of registered channels and the level every channel gets once
// the output worker runs. There are no per-channel overrides.
class Configurator {
  public:
    explicit Configurator(int32_t defaultLevel = Debug) : defaultLevel_(defaultLevel) {}
    Configurator(const Configurator&) = delete;
    Configurator& operator=(const Configurator&) = delete;

    // The module's configurator; lives until process exit, or until its module
    // is unloaded with no channel left registered.
    static Configurator& Instance();

    int32_t GetDefaultLevel() const { return defaultLevel_; }

    // Adds the link; with applyLevel the channel gets the default level at once
    // (unless its level is fixed).
    void Register(ChannelLink* link, bool applyLevel);
    void Unregister(ChannelLink* link);

    // Gives every registered channel whose level is not fixed the default level.
    void ApplyDefaultLevel();

    bool IsRegistered(const ChannelLink* link);
    bool HasChannels();

  private:
    void ApplyTo(ChannelLink* link) const;

    const int32_t defaultLevel_;
    std::mutex mutex_;  // the configuration lock
    ChannelLink* head_ = nullptr;
};

}  // namespace kstlog

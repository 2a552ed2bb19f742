#include "kernel/log_configurator.h"

namespace kstlog {

namespace {

// Static channels unregister during exit, in any order, so the configurator
// stays while any channel is registered. A library unloaded before exit has
// unregistered its channels by the time its statics go (this holder is made
// inside the first channel's constructor, so it goes after every channel), and
// takes its configurator with it instead of leaving it unreachable.
struct InstanceHolder {
    Configurator* instance = new Configurator();
    ~InstanceHolder() {
        if (!instance->HasChannels()) {
            delete instance;
            instance = nullptr;
        }
    }
};

}  // namespace

Configurator& Configurator::Instance() {
    static InstanceHolder holder;
    if (holder.instance == nullptr) {
        // Asked for again later in exit: a fresh one, kept to the end.
        holder.instance = new Configurator();
    }
    return *holder.instance;
}

bool Configurator::HasChannels() {
    std::lock_guard<std::mutex> lock(mutex_);
    return head_ != nullptr;
}

void Configurator::ApplyTo(ChannelLink* link) const {
    if (link->levelFixed != nullptr && link->levelFixed->load(std::memory_order_relaxed)) {
        return;
    }
    if (link->level != nullptr) {
        link->level->store(defaultLevel_, std::memory_order_relaxed);
    }
}

void Configurator::Register(ChannelLink* link, bool applyLevel) {
    if (link == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    link->prev = nullptr;
    link->next = head_;
    if (head_ != nullptr) {
        head_->prev = link;
    }
    head_ = link;
    if (applyLevel) {
        ApplyTo(link);
    }
}

void Configurator::Unregister(ChannelLink* link) {
    if (link == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (ChannelLink* it = head_; it != nullptr; it = it->next) {
        if (it != link) {
            continue;
        }
        if (link->prev != nullptr) {
            link->prev->next = link->next;
        } else {
            head_ = link->next;
        }
        if (link->next != nullptr) {
            link->next->prev = link->prev;
        }
        link->next = link->prev = nullptr;
        return;
    }
}

void Configurator::ApplyDefaultLevel() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (ChannelLink* it = head_; it != nullptr; it = it->next) {
        ApplyTo(it);
    }
}

bool Configurator::IsRegistered(const ChannelLink* link) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (ChannelLink* it = head_; it != nullptr; it = it->next) {
        if (it == link) {
            return true;
        }
    }
    return false;
}

}  // namespace kstlog

#include "kernel/log_configurator.h"

namespace kstlog {

Configurator& Configurator::Instance() {
    // Never destroyed: static channels unregister during exit, in any order.
    static Configurator* instance = new Configurator();
    return *instance;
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

#pragma once

// Counted ownership for render objects and scene nodes. An object starts with
// one reference, owned by whoever created it; the last Release destroys it
// through its virtual destructor.

#include <atomic>
#include <cstdint>
#include <utility>

namespace KST {

class RefCountBase {
  public:
    RefCountBase() = default;
    RefCountBase(const RefCountBase&) = delete;
    RefCountBase& operator=(const RefCountBase&) = delete;

    void AddRef() { refCount_.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (refCount_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    int32_t GetRefCount() const { return refCount_.load(std::memory_order_relaxed); }

  protected:
    virtual ~RefCountBase() = default;

  private:
    std::atomic<int32_t> refCount_{1};
};

// A counted reference. Constructing from a raw pointer adds a reference; use
// Ptr<T>::Adopt (or MakeRef) to take over the reference a new object starts with.
template <class T>
class Ptr {
  public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    explicit Ptr(T* object) : p_(object) {
        if (p_) p_->AddRef();
    }
    Ptr(const Ptr& other) : Ptr(other.p_) {}
    Ptr(Ptr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    template <class U>
    Ptr(const Ptr<U>& other) : Ptr(static_cast<T*>(other.Get())) {}
    ~Ptr() { Clear(); }

    Ptr& operator=(const Ptr& other) {
        Ptr(other).Swap(*this);
        return *this;
    }
    Ptr& operator=(Ptr&& other) noexcept {
        Ptr(std::move(other)).Swap(*this);
        return *this;
    }
    Ptr& operator=(std::nullptr_t) {
        Clear();
        return *this;
    }

    static Ptr Adopt(T* object) {
        Ptr r;
        r.p_ = object;
        return r;
    }

    void Clear() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    void Swap(Ptr& other) noexcept { std::swap(p_, other.p_); }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const Ptr& other) const { return p_ == other.p_; }
    bool operator!=(const Ptr& other) const { return p_ != other.p_; }

  private:
    T* p_ = nullptr;
};

template <class T, class... Args>
Ptr<T> MakeRef(Args&&... args) {
    return Ptr<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace KST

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

    void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() {
        if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }
    int32_t GetRefCount() const { return refCount.load(std::memory_order_relaxed); }

  protected:
    virtual ~RefCountBase() = default;

  private:
    std::atomic<int32_t> refCount{1};
};

// A counted reference. Constructing from a raw pointer adds a reference; use
// Ptr<T>::Adopt (or MakeRef) to take over the reference a new object starts with.
template <class T>
class Ptr {
  public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    explicit Ptr(T* object) : p(object) {
        if (p) p->AddRef();
    }
    Ptr(const Ptr& other) : Ptr(other.p) {}
    Ptr(Ptr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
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
        r.p = object;
        return r;
    }

    void Clear() {
        if (p) std::exchange(p, nullptr)->Release();
    }
    void Swap(Ptr& other) noexcept { std::swap(p, other.p); }

    T* Get() const { return p; }
    T* operator->() const { return p; }
    T& operator*() const { return *p; }
    explicit operator bool() const { return p != nullptr; }
    bool operator==(const Ptr& other) const { return p == other.p; }
    bool operator!=(const Ptr& other) const { return p != other.p; }

  private:
    T* p = nullptr;
};

template <class T, class... Args>
Ptr<T> MakeRef(Args&&... args) {
    return Ptr<T>::Adopt(new T(std::forward<Args>(args)...));
}

}  // namespace KST

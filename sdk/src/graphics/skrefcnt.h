/*
 * Intrusive reference counting: each object deriving from SkRefCnt carries an atomic count, and
 * each sk_sp holds one reference. Copying adds a reference, moving transfers it, and destruction
 * drops it, deleting the object when the count reaches zero.
 */
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

// Base of every object shared through sk_sp: the count starts at one, owned by whoever made the object.
class SkRefCnt {
public:
    SkRefCnt() = default;
    SkRefCnt(const SkRefCnt&) = delete;
    SkRefCnt& operator=(const SkRefCnt&) = delete;
    virtual ~SkRefCnt() = default;

    // Relaxed ordering is enough because the caller already holds a reference, so the object
    // cannot be deleted meanwhile.
    void ref() const { count.fetch_add(1, std::memory_order_relaxed); }
    void unref() const {
        // Acquire-release ordering lets the thread that drops the last reference see every write
        // other threads made before releasing theirs. A previous value of 1 means this was the
        // last reference.
        if (count.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    bool unique() const { return count.load(std::memory_order_acquire) == 1; }

private:
    mutable std::atomic<int> count{1};
};

// Intrusive shared pointer: constructing from a raw pointer adopts the reference the caller holds.
template <typename T> class sk_sp {
public:
    using element_type = T;

    constexpr sk_sp() = default;
    constexpr sk_sp(std::nullptr_t) {}
    // Does not add a reference, so use sk_ref_sp for a borrowed pointer.
    explicit sk_sp(T* adopted) : object(adopted) {}
    sk_sp(const sk_sp& other) : object(other.object) { addRef(); }
    sk_sp(sk_sp&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    template <typename U> sk_sp(const sk_sp<U>& other) : object(other.get()) { addRef(); }
    template <typename U> sk_sp(sk_sp<U>&& other) noexcept : object(other.release()) {}
    ~sk_sp() { dropRef(); }

    // The argument is taken by value: the copy or move builds the new reference, and the
    // destruction of other releases the old object. Self-assignment therefore leaves the count
    // unchanged.
    sk_sp& operator=(sk_sp other) noexcept {
        std::swap(object, other.object);
        return *this;
    }

    T* get() const { return object; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }

    // Drops the old reference and adopts the new pointer without calling ref().
    void reset(T* adopted = nullptr) {
        dropRef();
        object = adopted;
    }
    // The caller takes over the reference and must unref it.
    [[nodiscard]] T* release() { return std::exchange(object, nullptr); }

private:
    void addRef() const {
        if (object)
            object->ref();
    }
    void dropRef() const {
        if (object)
            object->unref();
    }

    T* object = nullptr;
};

template <typename T, typename U> bool operator==(const sk_sp<T>& a, const sk_sp<U>& b) {
    return a.get() == b.get();
}
template <typename T> bool operator==(const sk_sp<T>& a, std::nullptr_t) {
    return !a;
}

// Adds a reference first, for a pointer borrowed from another owner such as SkPaint::getShader().
template <typename T> sk_sp<T> sk_ref_sp(T* object) {
    if (object)
        object->ref();
    return sk_sp<T>(object);
}

template <typename T, typename... Args> sk_sp<T> sk_make_sp(Args&&... args) {
    return sk_sp<T>(new T(std::forward<Args>(args)...));
}

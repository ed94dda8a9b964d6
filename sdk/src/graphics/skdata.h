#pragma once

#include "graphics/skrefcnt.h"
#include <cstddef>
#include <cstdint>

// An immutable run of bytes, owned or borrowed.
class SkData : public SkRefCnt {
public:
    using ReleaseProc = void (*)(const void* data, void* context);

    static sk_sp<SkData> MakeWithCopy(const void* data, size_t length);
    // Borrows the bytes: the caller keeps them alive for as long as the SkData lives.
    static sk_sp<SkData> MakeWithoutCopy(const void* data, size_t length);
    // Borrows the bytes and calls release (when not null) once the last reference goes.
    static sk_sp<SkData> MakeWithProc(const void* data, size_t length, ReleaseProc release, void* context);
    static sk_sp<SkData> MakeEmpty() { return MakeWithoutCopy(nullptr, 0); }

    ~SkData() override;

    const void* data() const { return bytesStart; }
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(bytesStart); }
    size_t size() const { return length; }
    bool isEmpty() const { return length == 0; }

private:
    SkData(const void* data, size_t length, ReleaseProc release, void* context);

    const void* bytesStart;
    size_t length;
    ReleaseProc release;
    void* context;
};

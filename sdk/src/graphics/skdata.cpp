/*
 * Builds SkData objects that either own a private heap copy of the bytes or borrow the caller's
 * pointer. An optional release callback is stored with its context, and the destructor hands it
 * the byte pointer.
 */
#include "graphics/skdata.h"

#include <cstring>

SkData::SkData(const void* data, size_t size, ReleaseProc releaseProc, void* ctx)
    : bytesStart(data), length(size), release(releaseProc), context(ctx) {}

SkData::~SkData() {
    // Borrowed data made without a proc has no release, so its bytes are left alone.
    if (release)
        release(bytesStart, context);
}

sk_sp<SkData> SkData::MakeWithCopy(const void* data, size_t length) {
    // A zero length allocates nothing and returns the empty form, whose pointer is null.
    if (length == 0)
        return MakeEmpty();
    auto* copy = new uint8_t[length];
    std::memcpy(copy, data, length);
    // The capture-free lambda converts to a ReleaseProc and frees the new[] copy.
    auto free = [](const void* bytes, void*) { delete[] static_cast<const uint8_t*>(bytes); };
    return sk_sp<SkData>(new SkData(copy, length, free, nullptr));
}

sk_sp<SkData> SkData::MakeWithoutCopy(const void* data, size_t length) {
    return sk_sp<SkData>(new SkData(data, length, nullptr, nullptr));
}

sk_sp<SkData> SkData::MakeWithProc(const void* data, size_t length, ReleaseProc release, void* context) {
    return sk_sp<SkData>(new SkData(data, length, release, context));
}

#pragma once

#include "util/types.h"

// The lifetime token of a listening class, for connections that should not depend on the listener's own shared
// ownership. The token identifies this provider alone: a copy or a moved-to provider starts without one, because
// connections made with the original's token may call members of the original object.
class EventTokenProvider {
public:
    EventTokenProvider() = default;
    EventTokenProvider(const EventTokenProvider&) {}
    EventTokenProvider& operator=(const EventTokenProvider&) { return *this; }

    ptr<void const> getToken() {
        if (!token)
            token = boost::make_shared<int>(0);
        return token;
    }

    // Ends every connection made with the current token; the next getToken makes a new one.
    void resetToken() { token.reset(); }

private:
    ptr<int> token;
};

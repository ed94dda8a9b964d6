#pragma once

#include "util/types.h"

#include <boost/smart_ptr/enable_shared_from_raw.hpp>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

template <class... Args> class Event;

// The listener side of a signal. Every connection lives under a lifetime token of which the slot keeps only a weak
// reference: when the token's last owner lets go, the connection is never called again. Not thread-safe: a slot is
// used by one thread at a time.
//
// Copying a slot gives an empty one, and assigning leaves the target's own connections in place: listeners connected
// to one object do not follow its data into a copy (nor into another thread that uses the copy).
template <class... Args> class EventSlot {
public:
    using Callback = std::function<void(Args...)>;

    EventSlot() = default;
    EventSlot(const EventSlot&) {}
    EventSlot& operator=(const EventSlot&) { return *this; }

    void then(const ptr<void const>& token, Callback callback) {
        Connection connection{token, std::move(callback)};
        if (emitDepth > 0) {
            pending.push_back(std::move(connection));
            needsCleanup = true;
        } else {
            connections.push_back(std::move(connection));
        }
    }

    // A callable taking the event's arguments, or one taking nothing that ignores them.
    template <class F> void then(const ptr<void const>& token, F callback) {
        if constexpr (std::is_invocable_v<F&, Args...>)
            then(token, Callback(std::move(callback)));
        else
            then(token, Callback([callback = std::move(callback)](Args...) mutable { callback(); }));
    }

    // A member function taking the event's arguments, or one taking nothing. Only the token guards the object: it
    // must die no later than the object does.
    template <class T, class Base, class... Params>
    void then(const ptr<void const>& token, T* object, void (Base::*member)(Params...)) {
        static_assert(sizeof...(Params) == 0 || std::is_same_v<std::tuple<Params...>, std::tuple<Args...>>,
                      "the member function takes the event's arguments or none");
        if constexpr (sizeof...(Params) == 0)
            then(token, Callback([object, member](Args...) { (object->*member)(); }));
        else
            then(token, Callback([object, member](Args... args) { (object->*member)(std::forward<Args>(args)...); }));
    }

    // The token is the object's own shared ownership, which enable_shared_from_raw hands out even inside the
    // object's constructor, before any shared pointer owns it.
    template <class T, class Base, class... Params> void then(T* object, void (Base::*member)(Params...)) {
        then(ownershipToken(object), object, member);
    }

    // Removes the connections whose token stores the same pointer value (and the dead ones). During an emission the
    // matching connections are only blanked, so that the running walk stays valid; a later cleanup drops them.
    void disconnect(const ptr<void const>& token) {
        const void* key = token.get();
        auto matches = [key](const Connection& c) {
            const void* stored = c.token.lock().get();
            return stored == nullptr || stored == key;
        };
        std::erase_if(pending, matches);
        if (emitDepth == 0) {
            std::erase_if(connections, matches);
            return;
        }
        for (Connection& c : connections)
            if (c.token.lock().get() == key)
                c.token.reset();
    }

    template <class T> void disconnect(T* object) { disconnect(ownershipToken(object)); }

    bool hasListeners() {
        cleanup();
        return !connections.empty();
    }

private:
    friend class Event<Args...>;

    struct Connection {
        weak<void const> token;
        Callback callback;
    };

    template <class T> static ptr<void const> ownershipToken(T* object) {
        return boost::shared_from_raw(static_cast<boost::enable_shared_from_raw*>(object));
    }

    void cleanup() {
        if (!needsCleanup || emitDepth != 0)
            return;
        std::erase_if(connections, [](const Connection& c) { return c.token.expired(); });
        std::move(pending.begin(), pending.end(), std::back_inserter(connections));
        pending.clear();
        needsCleanup = false;
    }

    std::vector<Connection> connections;
    std::vector<Connection> pending;
    int32_t emitDepth = 0;
    bool needsCleanup = false;
};

// The owner's side of a signal: emit calls every live connection synchronously, in connection order. Emissions may
// nest; connections made during an emission are called from the first emission after the outermost one has ended.
// A callback must not destroy the slot it is called from.
template <class... Args> class Event : public EventSlot<Args...> {
public:
    void emit(Args... args) {
        callConnections(args...);
        this->cleanup();
    }

private:
    // An exception from a callback leaves at once; the cleanup then waits for the next emission that ends normally.
    void callConnections(Args&... args) {
        // Nothing is appended to the list or removed from it while emitDepth > 0, so the range stays valid.
        auto end = this->connections.end();
        ++this->emitDepth;
        struct DepthGuard {
            int32_t& depth;
            ~DepthGuard() { --depth; }
        } guard{this->emitDepth};
        for (auto it = this->connections.begin(); it != end; ++it) {
            ptr<void const> alive = it->token.lock();
            if (!alive) {
                this->needsCleanup = true;
                continue;
            }
            it->callback(args...);
        }
    }
};

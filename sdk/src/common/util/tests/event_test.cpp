/*
 * Exercises Event and EventSlot. Each connection pairs a lifetime token with a callback, and emit
 * walks the connections in the order they were made. A token is a shared pointer, the token of an
 * EventTokenProvider, or an object reached through boost::enable_shared_from_raw. Once its token
 * expires a connection is skipped and later pruned. The tests also pin down reentrancy:
 * disconnects during an emission blank connections in place, connections made during an emission
 * are adopted only when the outermost emission ends, and a throwing callback stops the walk but
 * leaves the slot usable. Listeners record their calls into a shared vector of strings so the
 * order can be compared exactly.
 */
#include "util/event.h"
#include "util/eventtokenprovider.h"
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// Connects through its own shared ownership inside its constructor, as most listeners do.
class SelfListener : public boost::enable_shared_from_raw {
public:
    // The connection is made before any outside owner exists, so its token comes from
    // enable_shared_from_raw. The tests show this is the first connection on the slot, and that it
    // stops firing once the last owner, or a never-owned stack instance, goes away.
    SelfListener(EventSlot<int&>& slot, Calls& calls) : calls(calls) { slot.then(this, &SelfListener::onValue); }

    void onValue(int& value) { calls.push_back("self " + std::to_string(value)); }
    void onAny() { calls.push_back("self any"); }

    // Refers to the test's vector, so a listener must not be emitted to after the test body that
    // owns the vector ends.
    Calls& calls;
};

// Connects through the token it inherits from EventTokenProvider rather than through ownership of
// itself, so it works on the stack or inside a unique_ptr.
class ProviderListener : public EventTokenProvider {
public:
    explicit ProviderListener(Calls& calls) : calls(calls) {}

    void onValue(int& value) { calls.push_back("provider " + std::to_string(value)); }
    void onAny() { calls.push_back("provider any"); }

    Calls& calls;
};

// The name is captured by value so the temporary string passed in survives. The calls vector is
// captured by reference and must outlive every emission of the slot.
auto record(Calls& calls, std::string name) {
    return [&calls, name](int&) { calls.push_back(name); };
}

TEST(Event, CallsConnectionsInOrderAndTwiceWhenConnectedTwice) {
    Event<int&> event;
    Calls calls;
    int value = 0;
    event.emit(value);
    // Emitting with no connections does nothing and leaves the slot empty.
    EXPECT_FALSE(event.hasListeners());

    auto a = boost::make_shared<int>(), b = boost::make_shared<int>();
    event.then(a, record(calls, "a"));
    event.then(b, record(calls, "b"));
    // One token may hold several connections. Each is a separate entry and fires in connection
    // order, giving a, b, a.
    event.then(a, record(calls, "a"));
    event.emit(value);
    EXPECT_EQ(calls, (Calls{"a", "b", "a"}));

    calls.clear();
    // Disconnecting a token removes every connection it holds, here both a entries.
    event.disconnect(a);
    event.emit(value);
    EXPECT_EQ(calls, (Calls{"b"}));
}

TEST(Event, EveryConnectFormCallsItsTarget) {
    Event<int&> event;
    Calls calls;
    auto token = boost::make_shared<int>();
    ProviderListener provider(calls);
    // Constructed last but connected first, because its constructor connects, so "self 7" leads
    // the expected order.
    auto self = boost::make_shared<SelfListener>(event, calls);

    // Post-increments the shared int, so this callable sees 7 and every later listener sees 8.
    event.then(token, [&](int& value) { calls.push_back("callable " + std::to_string(value++)); });
    // A slot with arguments also accepts a callable that takes none; it is called and the argument
    // is ignored.
    event.then(token, [&] { calls.push_back("callable without arguments"); });
    event.then(provider.getToken(), &provider, &ProviderListener::onValue);
    event.then(provider.getToken(), &provider, &ProviderListener::onAny);
    // Connects by object pointer alone; the token is taken from the object's
    // enable_shared_from_raw ownership.
    event.then(self.get(), &SelfListener::onAny);

    int value = 7;
    event.emit(value);
    EXPECT_EQ(calls,
              (Calls{"self 7", "callable 7", "callable without arguments", "provider 8", "provider any", "self any"}));
    EXPECT_EQ(value, 8) << "a reference argument is the same object for every listener";
}

TEST(Event, ValueArgumentIsCopiedForEachListener) {
    Event<std::string> event;
    std::vector<std::string> seen;
    auto token = boost::make_shared<int>();
    for (int i = 0; i < 2; ++i)
        event.then(token, [&](std::string text) {
            seen.push_back(text);
            text = "changed";
        });
    event.emit("original");
    EXPECT_EQ(seen, (std::vector<std::string>{"original", "original"}));
}

TEST(Event, ParameterlessSlotTakesCallablesAndMembers) {
    Event<> event;
    int calls = 0;
    auto token = boost::make_shared<int>();
    event.then(token, [&] { ++calls; });
    struct Counter : boost::enable_shared_from_raw {
        int count = 0;
        void increment() { ++count; }
    } counter;
    // Two connections to the same member, one tokened by the object itself and one by an unrelated
    // shared pointer, so count reaches 2.
    event.then(&counter, &Counter::increment);
    event.then(token, &counter, &Counter::increment);
    event.emit();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(counter.count, 2);
}

TEST(Event, ReleasedTokenIsNeverCalledAgain) {
    Event<int&> event;
    Calls calls;
    auto token = boost::make_shared<int>();
    event.then(token, record(calls, "listener"));
    token.reset();
    // Expired connections are not removed eagerly; only a walk over the list during emit or
    // disconnect notices the dead token.
    EXPECT_TRUE(event.hasListeners()) << "no emission has met the dead connection yet";

    int value = 0;
    event.emit(value);
    // The first emission prunes the dead connection, and the second shows it stays gone.
    event.emit(value);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(event.hasListeners());
}

TEST(Event, EmptyTokenIsNeverCalledAndIdleDisconnectDropsDeadConnections) {
    Event<int&> event;
    Calls calls;
    // A null token never fires, whether it is connected or passed to disconnect.
    event.then(ptr<void const>(), record(calls, "empty token"));
    auto dying = boost::make_shared<int>();
    event.then(dying, record(calls, "dying"));
    dying.reset();
    auto unrelated = boost::make_shared<int>();
    // Disconnecting a token that has no connections still sweeps out the empty and expired ones
    // while the slot is idle.
    event.disconnect(unrelated);
    EXPECT_FALSE(event.hasListeners());

    event.then(ptr<void const>(), record(calls, "empty token"));
    auto live = boost::make_shared<int>();
    event.then(live, record(calls, "live"));
    // An empty token matches nothing, so the live connection survives.
    event.disconnect(ptr<void const>());
    int value = 0;
    event.emit(value);
    EXPECT_EQ(calls, (Calls{"live"}));
}

TEST(Event, EmptyCallbackThrowsWhenReachedNotWhenConnected) {
    Event<int&> event;
    auto token = boost::make_shared<int>();
    // Both kinds of empty callback are accepted when connected; the first one reached during emit
    // throws std::bad_function_call.
    event.then(token, EventSlot<int&>::Callback());
    event.then(token, std::function<void()>());
    int value = 0;
    EXPECT_THROW(event.emit(value), std::bad_function_call);
}

TEST(Event, ListenerThatDropsItsLastOwnerDuringItsCallStaysAliveUntilTheCallReturns) {
    // Owns itself through an outside ptr and resets that ptr from inside its own callback. This
    // checks that emit holds a lock on the token for the whole of each call.
    struct Dropper : boost::enable_shared_from_raw {
        ptr<Dropper>* owner = nullptr;
        Calls* calls = nullptr;
        void drop() {
            owner->reset();
            calls->push_back("still alive"); // reads a member after the last outside owner let go
        }
        void later() { calls->push_back("later"); }
    };
    Event<> event;
    Calls calls;
    ptr<Dropper> dropper(new Dropper); // its own allocation, so that a read after destruction is a use after free
    weak<Dropper> watch = dropper;
    dropper->owner = &dropper;
    dropper->calls = &calls;
    event.then(dropper.get(), &Dropper::drop);
    // Never called: once drop returns the token has expired, so the emission skips this connection
    // and drops both entries.
    event.then(dropper.get(), &Dropper::later);

    event.emit();
    EXPECT_EQ(calls, (Calls{"still alive"}));
    // The object dies as soon as drop returns and emit releases its lock.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(event.hasListeners());
}

TEST(Event, CallbackDestroyingALaterListenerStopsItsCall) {
    Event<int&> event;
    Calls calls;
    auto provider = std::make_unique<ProviderListener>(calls);
    auto token = boost::make_shared<int>();
    // Destroying the provider expires its token in the middle of the emission, so the next
    // connection is skipped before it can call into the freed object.
    event.then(token, [&](int&) { provider.reset(); });
    event.then(provider->getToken(), provider.get(), &ProviderListener::onValue);
    int value = 0;
    event.emit(value);
    EXPECT_TRUE(calls.empty());
    event.disconnect(token);
    EXPECT_FALSE(event.hasListeners()) << "the destroyed listener's connection is gone after the emission";
}

TEST(Event, DisconnectDuringEmissionStopsLaterListenersOnly) {
    Event<int&> event;
    Calls calls;
    auto early = boost::make_shared<int>(), trigger = boost::make_shared<int>();
    ProviderListener provider(calls);
    auto self = boost::make_shared<SelfListener>(event, calls);
    event.then(early, record(calls, "early"));
    // From inside its own call it disconnects one earlier connection, itself and three later ones;
    // the earlier one has already run and the later ones must not.
    event.then(trigger, [&](int&) {
        calls.push_back("trigger");
        event.disconnect(early);
        event.disconnect(provider.getToken());
        // Disconnecting by object pointer removes both connections of self: the one made in its
        // constructor and the onAny one.
        event.disconnect(self.get());
        event.disconnect(trigger);
    });
    event.then(provider.getToken(), &provider, &ProviderListener::onAny);
    event.then(self.get(), &SelfListener::onAny);
    // The temporary token dies at the end of this statement, so this connection is already dead at
    // the first emission.
    event.then(boost::make_shared<int>(), record(calls, "dead"));
    auto late = boost::make_shared<int>();
    event.then(late, record(calls, "late"));

    int value = 3;
    event.emit(value);
    // "self 3" comes from the constructor connection, which was made before early.
    EXPECT_EQ(calls, (Calls{"self 3", "early", "trigger", "late"}));
    calls.clear();
    event.emit(value);
    EXPECT_EQ(calls, (Calls{"late"}));
}

TEST(Event, DisconnectByObjectAndByProviderTokenAreIndependent) {
    Event<int&> event;
    Calls calls;
    struct Both : boost::enable_shared_from_raw, EventTokenProvider {
        Calls* calls;
        void byOwnership() { calls->push_back("ownership"); }
        void byProvider() { calls->push_back("provider"); }
    };
    auto both = boost::make_shared<Both>();
    both->calls = &calls;
    event.then(both.get(), &Both::byOwnership);
    event.then(both->getToken(), both.get(), &Both::byProvider);

    int value = 0;
    event.disconnect(both.get());
    event.emit(value);
    EXPECT_EQ(calls, (Calls{"provider"}));

    calls.clear();
    event.then(both.get(), &Both::byOwnership);
    event.disconnect(both->getToken());
    event.emit(value);
    EXPECT_EQ(calls, (Calls{"ownership"}));
}

TEST(Event, ConnectionsMadeDuringNestedEmissionWaitForTheOutermostToEnd) {
    Event<int&> event;
    Calls calls;
    auto token = boost::make_shared<int>();
    event.then(token, record(calls, "first"));
    // At depth 0 it emits the same slot again; the nested emission walks the whole list from the
    // start before the outer walk reaches last.
    event.then(token, [&](int& depth) {
        calls.push_back("nester " + std::to_string(depth));
        if (depth == 0) {
            int inner = 1;
            event.emit(inner);
            // Connected after the nested emission has ended but while the outer one still runs, so
            // it is deferred as well.
            event.then(token, record(calls, "added after nested emission"));
            EXPECT_TRUE(event.hasListeners());
        } else if (depth == 1) {
            event.then(token, record(calls, "added in nested emission"));
        }
    });
    event.then(token, record(calls, "last"));

    int depth = 0;
    event.emit(depth);
    // Neither added connection fires in this emission. The nested pass contributes first, nester 1
    // and last, then the outer pass finishes with its own last.
    EXPECT_EQ(calls, (Calls{"first", "nester 0", "first", "nester 1", "last", "last"}));

    calls.clear();
    event.then(token, [&](int&) { calls.push_back("connected while idle"); });
    depth = 2;
    event.emit(depth);
    // Deferred connections are appended to the end of the list in the order they were made, and a
    // connection made while idle goes after them.
    EXPECT_EQ(calls, (Calls{"first", "nester 2", "last", "added in nested emission", "added after nested emission",
                            "connected while idle"}));
}

TEST(Event, ThrowingCallbackStopsTheEmissionAndLeavesTheSlotUsable) {
    Event<int&> event;
    Calls calls;
    auto token = boost::make_shared<int>();
    bool fail = true;
    event.then(token, [&](int&) {
        calls.push_back("thrower");
        if (fail) {
            // Queued while the emission runs; the throw below keeps it from being adopted at the
            // end of this emission.
            event.then(token, record(calls, "pending"));
            throw std::runtime_error("listener failed");
        }
    });
    event.then(token, record(calls, "after"));

    int value = 0;
    EXPECT_THROW(event.emit(value), std::runtime_error);
    // The throw ends the walk, so after never ran.
    EXPECT_EQ(calls, (Calls{"thrower"}));

    fail = false;
    calls.clear();
    event.emit(value); // adopts the pending connection at its end
    event.emit(value);
    // The pending connection fires only from the third emission on.
    EXPECT_EQ(calls, (Calls{"thrower", "after", "thrower", "after", "pending"}));
}

TEST(Event, PendingConnectionsDoNotCountAsListenersUntilAdopted) {
    Event<int&> event;
    bool answeredDuringEmission = true;
    auto once = boost::make_shared<int>(), added = boost::make_shared<int>();
    event.then(once, [&](int&) {
        event.then(added, [](int&) {});
        event.disconnect(once);
        // The slot still reports a listener here, because once is only blanked during the emission
        // and added has not been adopted yet.
        answeredDuringEmission = event.hasListeners();
    });
    int value = 0;
    event.emit(value);
    EXPECT_TRUE(answeredDuringEmission) << "the running connection is only blanked";
    EXPECT_TRUE(event.hasListeners());
    event.disconnect(added);
    // The adopted connection was the only one left, so disconnecting it empties the slot.
    EXPECT_FALSE(event.hasListeners());
}

TEST(Event, ResetTokenEndsTheProvidersConnectionsOnEverySlot) {
    Event<int&> first;
    Event<> second;
    Calls calls;
    ProviderListener provider(calls);
    first.then(provider.getToken(), &provider, &ProviderListener::onValue);
    second.then(provider.getToken(), &provider, &ProviderListener::onAny);

    // Gives the provider a new token and expires the old one, so every connection made with the
    // old token, on any slot, stops.
    provider.resetToken();
    int value = 5;
    first.emit(value);
    second.emit();
    EXPECT_TRUE(calls.empty());

    // Connections made with the new token work normally.
    second.then(provider.getToken(), &provider, &ProviderListener::onAny);
    second.emit();
    EXPECT_EQ(calls, (Calls{"provider any"}));
}

TEST(Event, CopiedProviderHasItsOwnToken) {
    Event<int&> event;
    Calls calls;
    auto original = std::make_unique<ProviderListener>(calls);
    event.then(original->getToken(), original.get(), &ProviderListener::onValue);
    // A copy or a move gets a fresh token rather than sharing or taking the original's, so each
    // connection stays tied to the object it was made for.
    ProviderListener copy(*original);
    EXPECT_NE(copy.getToken(), original->getToken());
    ProviderListener moved(std::move(*original));
    EXPECT_NE(moved.getToken(), original->getToken());

    original.reset(); // a shared token would keep calling the destroyed original
    int value = 0;
    event.emit(value);
    EXPECT_TRUE(calls.empty());
}

TEST(Event, ConnectionInConstructorExpiresWithTheLastOwner) {
    using Make = ptr<SelfListener> (*)(EventSlot<int&>&, Calls&);
    const std::pair<const char*, Make> owners[] = {
        {"new", [](EventSlot<int&>& slot, Calls& calls) { return ptr<SelfListener>(new SelfListener(slot, calls)); }},
        {"make_shared",
         [](EventSlot<int&>& slot, Calls& calls) { return boost::make_shared<SelfListener>(slot, calls); }},
    };
    // Runs the same checks for a plain new and for make_shared, since enable_shared_from_raw must
    // hand out a token in both cases.
    for (auto [name, make] : owners) {
        Event<int&> event;
        Calls calls;
        ptr<SelfListener> owner = make(event, calls);
        weak<SelfListener> watch = owner;
        ptr<SelfListener> secondOwner = owner;
        // secondOwner still keeps the listener alive, so this emission still reaches it.
        owner.reset();
        int value = 1;
        event.emit(value);
        EXPECT_EQ(calls, (Calls{"self 1"})) << name;

        secondOwner.reset();
        EXPECT_TRUE(watch.expired()) << name << ": the connection must not keep the listener alive";
        event.emit(value);
        EXPECT_EQ(calls, (Calls{"self 1"})) << name;
        EXPECT_FALSE(event.hasListeners()) << name;
    }
}

// For an object never held by a shared pointer, the token lives exactly as long as the object,
// here the block scope.
TEST(Event, NeverOwnedObjectKeepsItsTokenUntilDestroyed) {
    Event<int&> event;
    Calls calls;
    int value = 4;
    {
        SelfListener listener(event, calls);
        event.emit(value);
        event.emit(value);
    }
    // The listener is gone, so this emission skips its connection and prunes it.
    event.emit(value);
    EXPECT_EQ(calls, (Calls{"self 4", "self 4"}));
    EXPECT_FALSE(event.hasListeners());
}

TEST(Event, CopyOfASlotStartsWithoutListeners) {
    struct Announcer {
        Event<int&> changed;
        int value = 0;
    };
    Announcer original;
    Calls calls;
    auto token = boost::make_shared<int>();
    original.changed.then(token, [&](int& value) {
        calls.push_back("original " + std::to_string(value));
        Announcer replacement;
        replacement.value = value;
        original = replacement; // assigning during an emission keeps the running list intact
    });

    // Copying an Event gives a slot with no connections rather than a share of the original's
    // list.
    Announcer copy = original;
    EXPECT_FALSE(copy.changed.hasListeners());
    copy.changed.emit(copy.value);
    EXPECT_TRUE(calls.empty());

    original.value = 2;
    original.changed.emit(original.value);
    original.changed.emit(original.value);
    // Assigning over original inside the callback did not remove its own connection, since the
    // second emission still reaches it.
    EXPECT_EQ(calls, (Calls{"original 2", "original 2"}));
}

} // namespace

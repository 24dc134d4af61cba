#pragma once
// Which connections the HTTP server holds open: each counts against a cap per client address and a cap
// in all, and at a cap a new connection takes the place of one that may give way (the server closes
// that one), or is refused when none may. Knows nothing of sockets: the server hands each connection a
// way to close it.
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>

namespace web {

// A phone sends its whole request at once: it arrives within milliseconds of the connection (or of its
// first bytes), within a second on the weakest signal. A request still incomplete after this is being held
// back by its sender, and its connection may give way at a cap like an idle one.
constexpr std::chrono::seconds ArrivingRequestGrace{2};

struct ConnectionLimits {
    std::size_t PerAddress;
    std::size_t Total;
};

class ConnectionAdmission {
    struct Entry;

public:
    using Clock = std::chrono::steady_clock;

    // An open connection's place in the counts, from its admission until it is closed. Told by its
    // connection what it is doing, on that connection's own thread or strand.
    class Place {
    public:
        Place() = default;
        Place(Place&& other) noexcept;
        Place& operator=(Place&& other) noexcept;
        ~Place();

        // Empty when the connection was not admitted.
        explicit operator bool() const { return owner_ != nullptr; }
        // The connection waits for its next request and has received nothing of it; from now on it may
        // give way.
        void Rest();
        // A request has begun to arrive (a new connection's is due at once: it is arriving from the
        // admission on). Past ArrivingRequestGrace still incomplete, it may give way.
        void Arriving();
        // The request is complete: until the next Rest or Arriving (its handler runs, its reply is
        // written) the connection does not give way.
        void Work();
        // Whether the connection still holds its place (false once it gave way): its current reply is
        // then its last.
        bool Kept() const;
        // Whether a connection that gave way may be closed now: no complete request has reached it since
        // it was chosen.
        bool MayClose() const;

    private:
        friend class ConnectionAdmission;
        void release();
        ConnectionAdmission* owner_ = nullptr;
        std::list<Entry>::iterator at_;
    };

    explicit ConnectionAdmission(ConnectionLimits limits, std::function<Clock::time_point()> now = &Clock::now);

    // A place for a new connection from this address. At a cap, one connection gives way: the one idle
    // longest between requests, else the one whose request has been arriving longest, past
    // ArrivingRequestGrace. At the cap per address only that address's own give way. At the cap in all, a
    // request still arriving gives way only to a connection from an address that holds at least two fewer
    // than its own: a flood's addresses, each holding about as many, do not take each other's places in
    // turn (which would keep every one of them younger than the grace), while a phone's (one or a few)
    // takes a flood's. A complete request, with its handler and its reply, never gives way.
    // The one that gives way has its giveWay called, once and outside any lock; the server closes it
    // unless a complete request reached it meanwhile (MayClose), in which case it is closed after that
    // request's reply (Kept). An empty place when none may give way: the new connection is to be closed.
    Place Admit(const std::string& address, std::function<void()> giveWay);

    // Connections that hold their place, in all.
    std::size_t Count() const;

private:
    enum class State { Resting, Arriving, Working };
    struct Entry {
        std::string address;
        std::function<void()> giveWay;
        State state = State::Arriving;
        Clock::time_point since;         // of the rest, or of the request's arrival
        bool counted = true;             // holds its place; false once it gave way
    };

    // The connection to give way to a new one from this address; open_.end() when none may. Under mutex_.
    std::list<Entry>::iterator chooseToGiveWay(const std::string& address, bool addressFull);
    std::size_t heldBy(const std::string& address) const;  // under mutex_
    void uncount(Entry& e);                                                   // under mutex_

    ConnectionLimits limits_;
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::list<Entry> open_;                           // every open connection, admitted in this order
    std::map<std::string, std::size_t> perAddress_;   // connections that hold their place, by client address
    std::size_t count_ = 0;                           // and in all
};

}  // namespace web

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
        // A request has begun; until the next Rest the connection does not give way.
        void Work();
        // Whether the connection still holds its place (false once it gave way): its current reply is
        // then its last.
        bool Kept() const;
        // Whether a connection that gave way may be closed now: it has begun no request since it was
        // chosen.
        bool MayClose() const;

    private:
        friend class ConnectionAdmission;
        void release();
        ConnectionAdmission* owner_ = nullptr;
        std::list<Entry>::iterator at_;
    };

    explicit ConnectionAdmission(ConnectionLimits limits, std::function<Clock::time_point()> now = &Clock::now);

    // A place for a new connection from this address. At a cap, the connection idle longest (of this
    // address, at its cap) gives way: its giveWay is called, once and outside any lock, and the server
    // closes it unless a request reached it meanwhile (MayClose), in which case it is closed after that
    // request's reply (Kept). An empty place when none may give way: the new connection is to be closed.
    Place Admit(const std::string& address, std::function<void()> giveWay);

    // Connections that hold their place, in all.
    std::size_t Count() const;

private:
    struct Entry {
        std::string address;
        std::function<void()> giveWay;
        bool idle = true;                // waits for a request and has received nothing of it
        Clock::time_point idleSince;
        bool counted = true;             // holds its place; false once it gave way
    };

    std::list<Entry>::iterator chooseToGiveWay(const std::string* address);  // under mutex_
    void uncount(Entry& e);                                                   // under mutex_

    ConnectionLimits limits_;
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::list<Entry> open_;                           // every open connection, admitted in this order
    std::map<std::string, std::size_t> perAddress_;   // connections that hold their place, by client address
    std::size_t count_ = 0;                           // and in all
};

}  // namespace web

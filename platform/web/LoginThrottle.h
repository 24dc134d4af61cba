#pragma once
// Slows down password guessing: wrong passwords are counted per user name and per client address; past
// a few within a short window, further attempts for that name or from that address are refused at once,
// for a delay that doubles at each new lock. A correct password clears the name's count.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace web {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        int MaxFailures = 5;                          // wrong passwords allowed within Window before a lock
        std::chrono::seconds Window{60};              // how long a wrong password counts
        std::chrono::seconds FirstLock{30};           // the first lock; each further lock doubles it
        std::chrono::seconds LongestLock{15 * 60};    // the longest lock
        std::chrono::seconds Forget{60 * 60};         // a name or address quiet for this long starts afresh
    };

    LoginThrottle();
    // Other limits, and a clock of the caller's (tests).
    LoginThrottle(Limits limits, std::function<Clock::time_point()> now);

    // How long an attempt for this name from this address must wait: zero means go on and compare the
    // password. An empty name or address is not counted.
    std::chrono::seconds Check(const std::string& name, const std::string& address);
    // A wrong password for this name from this address.
    void Failed(const std::string& name, const std::string& address);
    // A correct password: the name's count and locks are cleared (the address keeps its own).
    void Succeeded(const std::string& name);

private:
    struct Entry {
        std::deque<Clock::time_point> failures;  // the last ones, at most MaxFailures, oldest first
        int locks = 0;                    // locks so far; each doubles the next
        Clock::time_point lockedUntil{};
        Clock::time_point lastFailure{};
    };
    void fail(const std::string& key, Clock::time_point now);
    std::chrono::seconds wait(const std::string& key, Clock::time_point now) const;
    void forgetQuiet(Clock::time_point now);

    // Entries kept before quiet ones are dropped: a bound on memory whatever the clients send.
    static constexpr std::size_t MaxEntries = 100000;

    Limits limits_;
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;  // "n:" + user name, "a:" + client address
};

// The login throttle of the session on whose behalf this thread runs (its server's), with the session's
// client address; sessions built without a server (tests) are not throttled.
std::chrono::seconds LoginWait(const std::string& name);
void LoginFailed(const std::string& name);
void LoginSucceeded(const std::string& name);
// The message that tells the user to wait, in whole seconds (rounded up).
std::string LoginWaitMessage(std::chrono::seconds wait);

class Edit;
// The checks of a login before the database is asked. A name with no user row (none chosen, or a user
// removed or renamed since the list was filled) has no password to compare with: "Selecione o Usuário".
// Too many wrong passwords for this name or from this phone: the wait, with the password box cleared.
// Either one shows its message and aborts the event; the login goes on otherwise.
void CheckLoginMayProceed(const std::string& name, Edit& password);

}  // namespace web

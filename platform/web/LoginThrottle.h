#pragma once
// Slows down password guessing without letting a stranger lock a user out. The login screen lists the
// user names, so anyone on the shop's network can type wrong passwords for any of them: what they cost
// falls on the phone that types them.
// - Per user name and client address (the pair) and per client address: past a few wrong passwords within
//   a short window, further attempts of that pair, or from that address for any name, are refused for a
//   delay that doubles at each new lock. A correct password clears the pair's count.
// - Per user name, against guessing spread over many addresses: once the name's wrong passwords pass a much
//   higher count, the addresses that have failed for it (and have not logged in since) share one slot that
//   opens ever more rarely. A phone that has not failed for the name never meets this slot, so the user's
//   right password from a clean phone always goes on.
// An attempt let through counts as pending until its outcome is told, so that attempts sent at once (from
// several sessions of one phone) cannot all pass before the first wrong password is counted: at most
// MaxFailures attempts per pair and per address are in flight or failed within the window.
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace web {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        int MaxFailures = 5;                          // wrong passwords of a pair, or of an address, within Window
                                                      // before a lock
        std::chrono::seconds Window{60};              // how long a wrong password counts for a lock
        std::chrono::seconds FirstLock{30};           // the first lock; each further lock doubles it
        std::chrono::seconds LongestLock{15 * 60};    // the longest lock
        std::chrono::seconds Forget{60 * 60};         // a key quiet for this long starts afresh; a pair with a
                                                      // wrong password within it has failed for its name
        // A shop's waiters mistyping on a busy evening stay far below this many wrong passwords for one name;
        // guessing from many addresses passes it within minutes. Past it, the name's slot for the addresses
        // that have failed opens after a delay that starts at NameFirstDelay and doubles every MaxFailures
        // further wrong passwords, up to NameLongestDelay.
        int NameFailures = 30;
        std::chrono::seconds NameFirstDelay{1};
        std::chrono::seconds NameLongestDelay{60};
    };

    LoginThrottle();
    // Other limits, and a clock of the caller's (tests).
    LoginThrottle(Limits limits, std::function<Clock::time_point()> now);

    // How long an attempt for this name from this address must wait: zero means go on and compare the
    // password, and the attempt is pending until Failed, Succeeded or Released tells its outcome (exactly
    // one of them, with the same name and address). While the pair or the address is locked, the lock's
    // rest; while their attempts in flight and the wrong passwords of the window already reach the limit,
    // 1 s; while the name's slot for addresses that have failed is taken, until it opens. An empty name or
    // address is not counted.
    std::chrono::seconds Check(const std::string& name, const std::string& address);
    // The outcome of a pending attempt: a wrong password, counted.
    void Failed(const std::string& name, const std::string& address);
    // A correct password: the pair's count and locks are cleared, and the address has not failed for the
    // name any more. The address keeps its own count; the name keeps its count against guessing.
    void Succeeded(const std::string& name, const std::string& address);
    // Neither (no such user, an error before the password was compared): not counted.
    void Released(const std::string& name, const std::string& address);

private:
    struct Entry {
        std::deque<Clock::time_point> failures;  // pair, address: the last ones, at most MaxFailures, oldest first
        int locks = 0;                    // locks so far; each doubles the next
        int pending = 0;                  // attempts let through whose outcome is not told yet
        Clock::time_point lockedUntil{};
        Clock::time_point lastFailure{};  // meaningful once failed is set
        bool failed = false;              // a wrong password since the key was new or cleared
        int count = 0;                    // name: wrong passwords since it was last quiet for Forget
        Clock::time_point slotOpens{};    // name: when its slot for addresses that have failed opens again
    };
    bool failedWithin(const Entry& e, Clock::time_point now, std::chrono::seconds span) const {
        return e.failed && now - e.lastFailure <= span;
    }
    void fail(const std::string& key, Clock::time_point now);
    void failName(const std::string& key, Clock::time_point now);
    void release(const std::string& key);
    bool full(const std::string& key, Clock::time_point now) const;
    std::chrono::seconds wait(const std::string& key, Clock::time_point now) const;
    std::chrono::seconds nameDelay(const std::string& key, Clock::time_point now) const;
    bool pairHasFailed(const std::string& key, Clock::time_point now) const;
    void forgetQuiet(Clock::time_point now);

    // Entries kept before quiet ones are dropped: a bound on memory whatever the clients send. Names come
    // from the user list, so their entries are as many as the users and are kept for Forget; pairs and
    // addresses quiet for Window go first (a pair forgotten so is a phone that has not failed, as a new
    // address would be).
    static constexpr std::size_t MaxEntries = 100000;

    Limits limits_;
    std::function<Clock::time_point()> now_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;  // "p:" + name length + ":" + name + address, "a:" + address, "n:" + name
};

// One login attempt that the throttle let through, pending until its outcome is told. One that ends
// without (the name has no user, an error, the event aborted or the session ended) is released uncounted.
// Tell the outcome before a message box waits: the attempt would stay in flight for as long.
class LoginAttempt {
public:
    LoginAttempt() = default;   // not throttled (a session built without a server)
    LoginAttempt(LoginThrottle& throttle, std::string name, std::string address)
        : throttle_(&throttle), name_(std::move(name)), address_(std::move(address)) {}
    LoginAttempt(LoginAttempt&& other) noexcept;
    LoginAttempt& operator=(LoginAttempt&& other) noexcept;
    LoginAttempt(const LoginAttempt&) = delete;
    LoginAttempt& operator=(const LoginAttempt&) = delete;
    ~LoginAttempt() { Release(); }

    void Failed();      // a wrong password
    void Succeeded();   // the right one
    void Release();     // neither

private:
    LoginThrottle* throttle_ = nullptr;   // null once the outcome is told
    std::string name_, address_;
};

// The message that tells the user to wait, in whole seconds (rounded up).
std::string LoginWaitMessage(std::chrono::seconds wait);

class Edit;
// The checks of a login before the database is asked, for the session on whose behalf this thread runs
// (its server's throttle, its client address). A name with no user row (none chosen, or a user removed or
// renamed since the list was filled) has no password to compare with: "Selecione o Usuário". Too many
// wrong passwords (or attempts in flight) from this phone, for this name or for any, or this phone has failed
// for a name that is being guessed from many addresses: the wait, with the password box cleared. Either one
// shows its message and aborts the event; otherwise the login goes on with the attempt.
[[nodiscard]] LoginAttempt CheckLoginMayProceed(const std::string& name, Edit& password);

}  // namespace web

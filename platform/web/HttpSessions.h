#pragma once
// The server's live sessions: created by page loads (within the caps per client address and in all),
// found by id, ended by time-out, by the page's leave beacon or at Stop.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/web/Session.h"

namespace web {

class LoginThrottle;

// Each session holds a database attachment (a few MB on both sides) and, when synchronous, a thread:
// at these, a page load takes the place of a session that may give way (see SessionRegistry::Create), and
// is answered "busy" before anything is opened when none may.
constexpr std::size_t MaxSessionsPerAddress = 16;  // one phone's reloads; a shop's phones each have their own address
constexpr std::size_t MaxSessions = 400;           // far above a shop's phones; about 1.3 GB of attachments

// A logged-in session silent this long may give way to a page load at a cap. Longer than a waiter's or a
// manager's pause between taps while reading a screen (a bill, a long report); a phone silent longer has
// been put away or its browser killed, and the page it loads next logs in again. The ordering server's
// sessions end after five minutes anyway; the reports server's only after a day.
constexpr std::chrono::minutes IdleBeforeGivingWay{3};
// A logged-in session whose handler waits at a message box is in the middle of a piece of work (a
// question before it goes on): it gives way only once silent this long.
constexpr std::chrono::minutes IdleAtABoxBeforeGivingWay{30};

struct SessionLimits {
    std::size_t PerAddress = MaxSessionsPerAddress;
    std::size_t Total = MaxSessions;
};

std::string NewSessionId();
bool ValidSessionId(const std::string& id);

class SessionRegistry {
public:
    using Clock = std::chrono::steady_clock;
    SessionRegistry(Session::ModuleFactory makeModule, Session::FormFactory makeForm, std::chrono::milliseconds timeout,
                    SessionLimits limits = {}, std::function<Clock::time_point()> now = &Clock::now);
    ~SessionRegistry();

    // A new session for a browser at this address (its module is made here: the caller's thread waits
    // for its attachment). At a cap, a session gives way to it: one that never logged in, or a logged-in
    // one idle longer than IdleBeforeGivingWay (at a box: IdleAtABoxBeforeGivingWay); at the cap per
    // address, only one of that address. It comes from the address that holds the most sessions (a page-
    // load flood holds many, a phone one or two: a phone's gives way only when no address holds more),
    // and of that address's, one that never logged in before a logged-in one, the longest idle first. A
    // session not started yet, with a handler running or an event waiting, never gives way. The one that
    // gives way ends as at a time-out, on the reaper's thread when it runs. nullptr when none may.
    std::shared_ptr<Session> Create(const std::string& address, LoginThrottle* throttle);
    std::shared_ptr<Session> Find(const std::string& id) const;
    // Ends the session of this id (the browser has left its page), as a time-out would. Unknown or
    // malformed ids change nothing.
    void End(const std::string& id);
    // Idle sessions are taken out under the registry's lock and ended each under its own. A session
    // whose handler is running is in use however long ago its request came.
    void ReapIdle();
    void EndAll();
    std::size_t Count() const;

    void StartReaper();
    void StopReaper();

private:
    // Every session is told first, so that those waiting at a message box let go of what their handler
    // holds (a transaction's locks) before any running handler, which may wait for it, is waited for.
    static void EndEach(const std::vector<std::shared_ptr<Session>>& sessions);
    void forget(const Session& s);  // under mutex_
    std::shared_ptr<Session> giveWay(const std::string* address);  // under mutex_
    void endSoon(std::shared_ptr<Session> s);

    Session::ModuleFactory makeModule_;
    Session::FormFactory makeForm_;
    std::chrono::milliseconds timeout_;
    SessionLimits limits_;
    std::function<Clock::time_point()> now_;
    ReplyBudget replies_;  // the kept replies of every session; outlives them (EndAll runs first)
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
    std::map<std::string, std::size_t> perAddress_;  // sessions live or being made, by client address
    std::size_t making_ = 0;                          // sessions whose module is being made

    std::mutex reaperMutex_;
    std::condition_variable reaperCv_;
    bool stop_ = false;
    bool reaping_ = false;                          // the reaper runs: sessions that gave way are ended there
    std::vector<std::shared_ptr<Session>> ending_;  // sessions that gave way, for the reaper to end
    std::thread reaper_;
};

}  // namespace web

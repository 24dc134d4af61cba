#pragma once
// The server's live sessions: created by page loads (within the caps per client address and in all),
// found by id, ended by time-out, by the page's leave beacon or at Stop.
#include <chrono>
#include <condition_variable>
#include <cstddef>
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
// past these, a page load is answered "busy" before anything is opened.
constexpr std::size_t MaxSessionsPerAddress = 16;  // one phone's reloads; a shop's phones each have their own address
constexpr std::size_t MaxSessions = 400;           // far above a shop's phones; about 1.3 GB of attachments

std::string NewSessionId();
bool ValidSessionId(const std::string& id);

class SessionRegistry {
public:
    SessionRegistry(Session::ModuleFactory makeModule, Session::FormFactory makeForm, std::chrono::milliseconds timeout);
    ~SessionRegistry();

    // A new session for a browser at this address (its module is made here: the caller's thread waits
    // for its attachment), or nullptr when a cap is reached.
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

    Session::ModuleFactory makeModule_;
    Session::FormFactory makeForm_;
    std::chrono::milliseconds timeout_;
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;
    std::map<std::string, std::size_t> perAddress_;  // sessions live or being made, by client address
    std::size_t making_ = 0;                          // sessions whose module is being made

    std::mutex reaperMutex_;
    std::condition_variable reaperCv_;
    bool stop_ = false;
    std::thread reaper_;
};

}  // namespace web

/*
 * Keeps the table of live sessions keyed by random hex ids, along with counts of sessions per
 * client address and of sessions still being built, all under one mutex. Create admits a new
 * session only within the total and per-address caps; otherwise it picks one session to give way,
 * drops it from the table and passes it to endSoon. End, ReapIdle and EndAll remove sessions under
 * the lock, then end them through EndEach after releasing it. A reaper thread, run between
 * StartReaper and StopReaper, ends queued sessions as they arrive and sweeps idle ones once per
 * period.
 */
#include "platform/web/HttpSessions.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace web {

namespace {

// Sessions that gave way and wait for the reaper to end them: past this many, a page load ends the one it
// replaces itself, so that a flood of page loads cannot pile up attachments beyond the caps.
constexpr std::size_t MaxEndingAtOnce = 16;

}  // namespace

// Fills 16 bytes from getrandom, retrying on short reads and on EINTR, and writes each byte as two
// lowercase hex digits, high nibble first, so an id is always 32 characters long; any other
// getrandom failure throws Error.
std::string NewSessionId() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error("No random numbers for a session id");
        }
        got += static_cast<std::size_t>(n);
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    for (unsigned char b : bytes) {
        id += hex[b >> 4];
        id += hex[b & 15];
    }
    return id;
}

// Accepts only the shape NewSessionId produces: exactly 32 characters of 0-9 and a-f, with
// uppercase refused. Find and End use it to skip the table lookup for any other string.
bool ValidSessionId(const std::string& id) {
    if (id.size() != 32) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

SessionRegistry::SessionRegistry(Session::ModuleFactory makeModule, Session::FormFactory makeForm,
                                 std::chrono::milliseconds timeout, SessionLimits limits,
                                 std::function<Clock::time_point()> now)
    : makeModule_(std::move(makeModule)), makeForm_(std::move(makeForm)), timeout_(timeout), limits_(limits),
      now_(std::move(now)) {}

SessionRegistry::~SessionRegistry() {
    StopReaper();
    EndAll();
}

std::shared_ptr<Session> SessionRegistry::Create(const std::string& address, LoginThrottle* throttle) {
    std::shared_ptr<Session> gone;
    {
        std::lock_guard lock(mutex_);
        const auto mine = perAddress_.find(address);
        const bool addressFull = mine != perAddress_.end() && mine->second >= limits_.PerAddress;
        // making_ counts sessions being built outside the lock, so that two Creates running at
        // once cannot both pass the total cap. When only the total is reached, the address is
        // passed as nullptr and a session of any address may give way; when the address is full,
        // only a session of that address can be picked.
        if (addressFull || sessions_.size() + making_ >= limits_.Total) {
            gone = giveWay(addressFull ? &address : nullptr);
            if (!gone) return nullptr;
        }
        // Both counts are raised before the session is built and undone in the catch if building
        // throws, so a failed start leaves perAddress_ and making_ unchanged.
        ++perAddress_[address];
        ++making_;
    }
    // The displaced session is already out of the table, and it is ended here only after the mutex
    // is released.
    if (gone) endSoon(std::move(gone));
    std::shared_ptr<Session> s;
    try {
        s = std::make_shared<Session>(NewSessionId(), makeModule_, makeForm_);
        s->SetClient(address, throttle);
        s->SetReplyBudget(&replies_);
    } catch (...) {
        std::lock_guard lock(mutex_);
        --making_;
        if (--perAddress_[address] == 0) perAddress_.erase(address);
        throw;
    }
    std::lock_guard lock(mutex_);
    --making_;
    sessions_[s->Id()] = s;
    return s;
}

std::shared_ptr<Session> SessionRegistry::giveWay(const std::string* address) {
    const auto now = now_();
    // 0: ended already; 1: never logged in; 2: logged in and silent for long.
    auto rank = [&](const Session::Activity& a) -> std::optional<int> {
        if (a.Ended) return 0;
        if (a.InFlight) return std::nullopt;
        if (!a.LoggedIn) return 1;
        if (now - a.LastAccess > (a.AtABox ? IdleAtABoxBeforeGivingWay : IdleBeforeGivingWay)) return 2;
        return std::nullopt;
    };
    // Which gives way first: one ended already; then one of the address holding the most sessions (a flood
    // holds many, a phone one or two); of that address, by rank, the longest idle first.
    struct Choice {
        bool live;
        std::size_t held;
        int rank;
        Clock::time_point access;
        // Example: an ended session beats any live one. Between two live ones, one whose address
        // holds 5 sessions beats one whose address holds 1. Next, rank 1 (never logged in) beats
        // rank 2, and last the earlier LastAccess wins.
        bool before(const Choice& o) const {
            if (live != o.live) return !live;
            if (held != o.held) return held > o.held;
            if (rank != o.rank) return rank < o.rank;
            return access < o.access;
        }
    };
    std::shared_ptr<Session> chosen;
    Choice best{};
    for (const auto& [id, s] : sessions_) {
        if (address && s->ClientAddress() != *address) continue;
        const Session::Activity a = s->State();
        const auto r = rank(a);
        if (!r) continue;
        const auto held = perAddress_.find(s->ClientAddress());
        // held is read from perAddress_ before the chosen session is forgotten, so every candidate
        // is compared on the same counts.
        const Choice c{*r != 0, held == perAddress_.end() ? 0 : held->second, *r, a.LastAccess};
        if (!chosen || c.before(best)) {
            chosen = s;
            best = c;
        }
    }
    if (chosen) {
        // The session is removed under the caller's lock so its slot is free at once; the caller
        // still has to end it.
        forget(*chosen);
        sessions_.erase(chosen->Id());
    }
    return chosen;
}

void SessionRegistry::endSoon(std::shared_ptr<Session> s) {
    s->RequestEnd();  // its requests are answered as an ended session's from now on
    {
        std::lock_guard lock(reaperMutex_);
        // The queue takes the session only while the reaper is running, not stopping, and holds
        // fewer than MaxEndingAtOnce. Otherwise, including before StartReaper and after
        // StopReaper, the caller ends it on its own thread.
        if (reaping_ && !stop_ && ending_.size() < MaxEndingAtOnce) {
            ending_.push_back(std::move(s));
            reaperCv_.notify_all();
            return;
        }
    }
    s->End();
}

void SessionRegistry::forget(const Session& s) {
    auto it = perAddress_.find(s.ClientAddress());
    if (it != perAddress_.end() && --it->second == 0) perAddress_.erase(it);
}

std::shared_ptr<Session> SessionRegistry::Find(const std::string& id) const {
    if (!ValidSessionId(id)) return nullptr;
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
}

void SessionRegistry::End(const std::string& id) {
    if (!ValidSessionId(id)) return;
    std::shared_ptr<Session> s;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return;
        s = it->second;
        forget(*s);
        sessions_.erase(it);
    }
    EndEach({s});
}

void SessionRegistry::ReapIdle() {
    std::vector<std::shared_ptr<Session>> expired;
    const auto now = now_();
    {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            const Session& s = *it->second;
            // Ended sessions are removed whatever their age; live ones only when idle past
            // timeout_ and not Busy.
            if (s.Ended() || (now - s.LastAccess() > timeout_ && !s.Busy())) {
                forget(s);
                expired.push_back(it->second);
                it = sessions_.erase(it);
            } else {
                ++it;
            }
        }
    }
    EndEach(expired);
}

void SessionRegistry::EndAll() {
    std::map<std::string, std::shared_ptr<Session>> all;
    {
        std::lock_guard lock(mutex_);
        // The swap empties the table in one step under the lock, and the ends then run without
        // holding it.
        all.swap(sessions_);
        for (auto& [id, s] : all) forget(*s);
    }
    std::vector<std::shared_ptr<Session>> ending;
    for (auto& [id, s] : all) ending.push_back(s);
    EndEach(ending);
}

std::size_t SessionRegistry::Count() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
}

void SessionRegistry::StartReaper() {
    // Example: a 600000 ms timeout gives 150000 ms, which is clamped to 1000 ms; a 100 ms timeout
    // gives 25 ms, which is raised to 50 ms.
    const auto period = std::clamp(timeout_ / 4, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
    {
        std::lock_guard lock(reaperMutex_);
        reaping_ = true;
    }
    reaper_ = std::thread([this, period] {
        std::unique_lock lock(reaperMutex_);
        auto next = Clock::now() + period;
        while (!stop_) {
            // The wait ends early when a session is queued, so queued ends do not wait for the
            // period; the idle sweep still runs only once next has passed.
            reaperCv_.wait_until(lock, next, [&] { return stop_ || !ending_.empty(); });
            if (stop_) break;
            auto ending = std::move(ending_);
            ending_.clear();
            // The lock is released while ending, so endSoon can queue more sessions meanwhile; the
            // next loop picks them up.
            lock.unlock();
            EndEach(ending);
            ending.clear();
            if (Clock::now() >= next) {
                ReapIdle();
                next = Clock::now() + period;
            }
            lock.lock();
        }
    });
}

void SessionRegistry::StopReaper() {
    {
        std::lock_guard lock(reaperMutex_);
        stop_ = true;
    }
    reaperCv_.notify_all();
    if (reaper_.joinable()) reaper_.join();
    // After the join, sessions queued before stop_ was set but not yet taken are ended here; later
    // endSoon calls see stop_ and end their sessions themselves.
    std::vector<std::shared_ptr<Session>> left;
    {
        std::lock_guard lock(reaperMutex_);
        left.swap(ending_);
    }
    EndEach(left);
}

void SessionRegistry::EndEach(const std::vector<std::shared_ptr<Session>>& sessions) {
    // Every session in the batch is marked as ending before End is called on any of them.
    for (const auto& s : sessions) s->RequestEnd();
    for (const auto& s : sessions) s->End();
}

}  // namespace web

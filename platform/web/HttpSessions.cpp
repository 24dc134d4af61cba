#include "platform/web/HttpSessions.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>

namespace web {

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

bool ValidSessionId(const std::string& id) {
    if (id.size() != 32) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

SessionRegistry::SessionRegistry(Session::ModuleFactory makeModule, Session::FormFactory makeForm,
                                 std::chrono::milliseconds timeout)
    : makeModule_(std::move(makeModule)), makeForm_(std::move(makeForm)), timeout_(timeout) {}

SessionRegistry::~SessionRegistry() {
    StopReaper();
    EndAll();
}

std::shared_ptr<Session> SessionRegistry::Create(const std::string& address, LoginThrottle* throttle) {
    {
        std::lock_guard lock(mutex_);
        if (sessions_.size() + making_ >= MaxSessions) return nullptr;
        std::size_t& mine = perAddress_[address];
        if (mine >= MaxSessionsPerAddress) return nullptr;
        ++mine;
        ++making_;
    }
    std::shared_ptr<Session> s;
    try {
        s = std::make_shared<Session>(NewSessionId(), makeModule_, makeForm_);
        s->SetClient(address, throttle);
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
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            const Session& s = *it->second;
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
    const auto period = std::clamp(timeout_ / 4, std::chrono::milliseconds(50), std::chrono::milliseconds(1000));
    reaper_ = std::thread([this, period] {
        std::unique_lock lock(reaperMutex_);
        while (!stop_) {
            reaperCv_.wait_for(lock, period, [&] { return stop_; });
            if (stop_) break;
            lock.unlock();
            ReapIdle();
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
}

void SessionRegistry::EndEach(const std::vector<std::shared_ptr<Session>>& sessions) {
    for (const auto& s : sessions) s->RequestEnd();
    for (const auto& s : sessions) s->End();
}

}  // namespace web

#include "platform/web/LoginThrottle.h"

#include <algorithm>

#include "platform/web/Controls.h"
#include "platform/web/Session.h"

namespace web {

LoginThrottle::LoginThrottle() : LoginThrottle(Limits{}, &Clock::now) {}

LoginThrottle::LoginThrottle(Limits limits, std::function<Clock::time_point()> now)
    : limits_(limits), now_(std::move(now)) {}

std::chrono::seconds LoginThrottle::wait(const std::string& key, Clock::time_point now) const {
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.lockedUntil <= now) return std::chrono::seconds(0);
    // Rounded up: a wait of 0.2 s is still a wait.
    return std::chrono::ceil<std::chrono::seconds>(it->second.lockedUntil - now);
}

std::chrono::seconds LoginThrottle::Check(const std::string& name, const std::string& address) {
    const auto now = now_();
    std::lock_guard lock(mutex_);
    std::chrono::seconds w(0);
    if (!name.empty()) w = std::max(w, wait("n:" + name, now));
    if (!address.empty()) w = std::max(w, wait("a:" + address, now));
    return w;
}

void LoginThrottle::fail(const std::string& key, Clock::time_point now) {
    Entry& e = entries_[key];
    if (e.locks > 0 && now - e.lastFailure > limits_.Forget) e.locks = 0;
    e.lastFailure = now;
    e.failures.push_back(now);
    while (!e.failures.empty() && now - e.failures.front() > limits_.Window) e.failures.pop_front();
    if (static_cast<int>(e.failures.size()) < limits_.MaxFailures) return;
    e.failures.clear();
    auto lockFor = limits_.FirstLock;
    for (int i = 0; i < e.locks && lockFor < limits_.LongestLock; ++i) lockFor *= 2;
    ++e.locks;
    e.lockedUntil = now + std::min(lockFor, limits_.LongestLock);
}

void LoginThrottle::Failed(const std::string& name, const std::string& address) {
    const auto now = now_();
    std::lock_guard lock(mutex_);
    if (entries_.size() >= MaxEntries) forgetQuiet(now);
    if (!name.empty()) fail("n:" + name, now);
    if (!address.empty()) fail("a:" + address, now);
}

void LoginThrottle::Succeeded(const std::string& name) {
    std::lock_guard lock(mutex_);
    entries_.erase("n:" + name);
}

void LoginThrottle::forgetQuiet(Clock::time_point now) {
    std::erase_if(entries_, [&](const auto& kv) {
        const Entry& e = kv.second;
        return e.lockedUntil <= now && now - e.lastFailure > limits_.Window;
    });
}

std::chrono::seconds LoginWait(const std::string& name) {
    Session* s = CurrentSession();
    LoginThrottle* t = s ? s->Throttle() : nullptr;
    return t ? t->Check(name, s->ClientAddress()) : std::chrono::seconds(0);
}

void LoginFailed(const std::string& name) {
    Session* s = CurrentSession();
    if (LoginThrottle* t = s ? s->Throttle() : nullptr) t->Failed(name, s->ClientAddress());
}

void LoginSucceeded(const std::string& name) {
    Session* s = CurrentSession();
    if (LoginThrottle* t = s ? s->Throttle() : nullptr) t->Succeeded(name);
}

std::string LoginWaitMessage(std::chrono::seconds wait) {
    const long long seconds = std::max<long long>(1, wait.count());
    return "Muitas tentativas com senha incorreta. Aguarde " + std::to_string(seconds) +
           (seconds == 1 ? " segundo" : " segundos") + " e tente novamente.";
}

void CheckLoginMayProceed(const std::string& name, Edit& password) {
    if (name.empty()) {
        ShowMessage("Selecione o Usuário");
        Abort();
    }
    if (const auto wait = LoginWait(name); wait.count() > 0) {
        ShowMessage(LoginWaitMessage(wait));
        password.Text.clear();
        Abort();
    }
}

}  // namespace web

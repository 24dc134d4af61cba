/*
 * Throttles password guesses per user name and client address, per address alone, and per name
 * across addresses, all kept in one map of entries under one mutex. Check either returns a wait or
 * lets the attempt through and counts it as pending on its pair and address keys. Exactly one of
 * Failed, Succeeded or Released then settles that attempt. LoginAttempt carries the name and
 * address of a let-through attempt, tells its outcome at most once, and releases it uncounted when
 * destroyed. CheckLoginMayProceed runs Check for the current session's throttle and address and
 * hands back such an attempt.
 */
#include "platform/web/LoginThrottle.h"

#include <algorithm>
#include <utility>

#include "platform/web/Controls.h"
#include "platform/web/Session.h"

namespace web {

namespace {

// The keys of the three kinds; the name's length keeps a pair's key unambiguous whatever the texts hold.
std::string PairKey(const std::string& name, const std::string& address) {
    // Name "ab" with address "c" gives "p:2:abc", while name "a" with address "bc" gives
    // "p:1:abc", so the two pairs never share a key.
    return "p:" + std::to_string(name.size()) + ":" + name + address;
}
std::string AddressKey(const std::string& address) { return "a:" + address; }
std::string NameKey(const std::string& name) { return "n:" + name; }

}  // namespace

LoginThrottle::LoginThrottle() : LoginThrottle(Limits{}, &Clock::now) {}

LoginThrottle::LoginThrottle(Limits limits, std::function<Clock::time_point()> now)
    : limits_(limits), now_(std::move(now)) {}

std::chrono::seconds LoginThrottle::wait(const std::string& key, Clock::time_point now) const {
    auto it = entries_.find(key);
    // No entry, or a lock already past, means no wait.
    if (it == entries_.end() || it->second.lockedUntil <= now) return std::chrono::seconds(0);
    // Rounded up: a wait of 0.2 s is still a wait.
    return std::chrono::ceil<std::chrono::seconds>(it->second.lockedUntil - now);
}

bool LoginThrottle::full(const std::string& key, Clock::time_point now) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return false;
    const Entry& e = it->second;
    const auto recent = std::count_if(e.failures.begin(), e.failures.end(),
                                      [&](Clock::time_point t) { return now - t <= limits_.Window; });
    // Attempts in flight count as if already wrong. With MaxFailures 5, three failures in the
    // window plus two pending make the key full.
    return recent + e.pending >= limits_.MaxFailures;
}

std::chrono::seconds LoginThrottle::nameDelay(const std::string& key, Clock::time_point now) const {
    auto it = entries_.find(key);
    if (it == entries_.end() || !failedWithin(it->second, now, limits_.Forget) ||
        it->second.count < limits_.NameFailures)
        return std::chrono::seconds(0);
    auto delay = limits_.NameFirstDelay;
    // With the defaults (NameFailures 30, MaxFailures 5, first delay 1 s), a count of 30 gives 1
    // s, 35 gives 2 s and 40 gives 4 s (past 10 doubles twice), up to 60 s.
    for (int past = it->second.count - limits_.NameFailures; past >= limits_.MaxFailures && delay < limits_.NameLongestDelay;
         past -= limits_.MaxFailures)
        delay *= 2;
    return std::min(delay, limits_.NameLongestDelay);
}

bool LoginThrottle::pairHasFailed(const std::string& key, Clock::time_point now) const {
    auto it = entries_.find(key);
    return it != entries_.end() && failedWithin(it->second, now, limits_.Forget);
}

std::chrono::seconds LoginThrottle::Check(const std::string& name, const std::string& address) {
    const auto now = now_();
    std::lock_guard lock(mutex_);
    // Pruning happens before any key is added, so the map stays near MaxEntries.
    if (entries_.size() >= MaxEntries) forgetQuiet(now);
    const std::string p = name.empty() ? std::string() : PairKey(name, address);
    const std::string a = address.empty() ? std::string() : AddressKey(address);
    std::chrono::seconds w(0);
    if (!p.empty()) w = std::max(w, wait(p, now));
    if (!a.empty()) w = std::max(w, wait(a, now));
    if (w.count() > 0) return w;
    // The attempts in flight may all be wrong: together with the window's wrong passwords they may not
    // pass the limit. They end within moments, so a short wait.
    if ((!p.empty() && full(p, now)) || (!a.empty() && full(a, now))) return std::chrono::seconds(1);
    // Only a pair that failed within Forget meets the name's slot, so a phone that has not failed
    // for the name skips it.
    if (!p.empty() && pairHasFailed(p, now)) {
        // A name guessed from many addresses: the ones that have failed for it take turns in its slot.
        const std::string n = NameKey(name);
        if (const auto delay = nameDelay(n, now); delay.count() > 0) {
            Entry& e = entries_[n];
            if (e.slotOpens > now) return std::chrono::ceil<std::chrono::seconds>(e.slotOpens - now);
            // The slot is free, so this attempt takes it and the next failed address waits for the
            // delay.
            e.slotOpens = now + delay;
        }
    }
    // Pending is counted only on a zero return, so each zero must be matched by one Failed,
    // Succeeded or Released.
    if (!p.empty()) ++entries_[p].pending;
    if (!a.empty()) ++entries_[a].pending;
    return w;
}

void LoginThrottle::release(const std::string& key) {
    auto it = entries_.find(key);
    if (it != entries_.end() && it->second.pending > 0) --it->second.pending;
}

void LoginThrottle::fail(const std::string& key, Clock::time_point now) {
    Entry& e = entries_[key];
    // After a quiet Forget the lock count starts over, and the doubling begins again from
    // FirstLock.
    if (e.locks > 0 && !failedWithin(e, now, limits_.Forget)) e.locks = 0;
    e.lastFailure = now;
    e.failed = true;
    e.failures.push_back(now);
    while (!e.failures.empty() && now - e.failures.front() > limits_.Window) e.failures.pop_front();
    if (static_cast<int>(e.failures.size()) < limits_.MaxFailures) return;
    // Failures are cleared so that the next lock needs MaxFailures new ones. With FirstLock 30 s
    // and two earlier locks, this lock lasts 120 s.
    e.failures.clear();
    auto lockFor = limits_.FirstLock;
    for (int i = 0; i < e.locks && lockFor < limits_.LongestLock; ++i) lockFor *= 2;
    ++e.locks;
    e.lockedUntil = now + std::min(lockFor, limits_.LongestLock);
}

void LoginThrottle::failName(const std::string& key, Clock::time_point now) {
    Entry& e = entries_[key];
    // The name's count restarts after a quiet Forget, so the slot's delay drops back to nothing.
    if (!failedWithin(e, now, limits_.Forget)) e.count = 0;
    e.lastFailure = now;
    e.failed = true;
    ++e.count;
}

void LoginThrottle::Failed(const std::string& name, const std::string& address) {
    const auto now = now_();
    std::lock_guard lock(mutex_);
    if (entries_.size() >= MaxEntries) forgetQuiet(now);
    if (!name.empty()) {
        const std::string p = PairKey(name, address);
        // The attempt leaves pending as it becomes a failure, so recent failures plus pending stay
        // the same.
        release(p);
        fail(p, now);
        failName(NameKey(name), now);
    }
    if (!address.empty()) {
        release(AddressKey(address));
        fail(AddressKey(address), now);
    }
}

void LoginThrottle::Succeeded(const std::string& name, const std::string& address) {
    std::lock_guard lock(mutex_);
    if (!address.empty()) release(AddressKey(address));
    if (name.empty()) return;
    // The pair starts afresh; other attempts of it still in flight stay counted until they end.
    auto it = entries_.find(PairKey(name, address));
    if (it == entries_.end()) return;
    // This attempt's own pending count goes away. Any other attempts in flight keep theirs in a
    // fresh entry, so they can still be released later. Erasing the pair also ends pairHasFailed
    // for the name slot.
    const int pending = std::max(0, it->second.pending - 1);
    if (pending == 0) {
        entries_.erase(it);
    } else {
        it->second = Entry{};
        it->second.pending = pending;
    }
}

void LoginThrottle::Released(const std::string& name, const std::string& address) {
    std::lock_guard lock(mutex_);
    if (!name.empty()) release(PairKey(name, address));
    if (!address.empty()) release(AddressKey(address));
}

void LoginThrottle::forgetQuiet(Clock::time_point now) {
    std::erase_if(entries_, [&](const auto& kv) {
        const Entry& e = kv.second;
        const bool name = kv.first.starts_with("n:");
        // Name keys are kept for Forget, the other keys for Window. No key with a pending attempt,
        // a lock or a future slot is dropped.
        return e.pending == 0 && e.lockedUntil <= now && e.slotOpens <= now &&
               !failedWithin(e, now, name ? limits_.Forget : limits_.Window);
    });
}

LoginAttempt::LoginAttempt(LoginAttempt&& other) noexcept
    : throttle_(std::exchange(other.throttle_, nullptr)), name_(std::move(other.name_)),
      address_(std::move(other.address_)) {}

LoginAttempt& LoginAttempt::operator=(LoginAttempt&& other) noexcept {
    if (this != &other) {
        // Any attempt this object already held is released uncounted before it takes over the
        // other one.
        Release();
        throttle_ = std::exchange(other.throttle_, nullptr);
        name_ = std::move(other.name_);
        address_ = std::move(other.address_);
    }
    return *this;
}

void LoginAttempt::Failed() {
    // The exchange makes any second outcome do nothing.
    if (LoginThrottle* t = std::exchange(throttle_, nullptr)) t->Failed(name_, address_);
}

void LoginAttempt::Succeeded() {
    if (LoginThrottle* t = std::exchange(throttle_, nullptr)) t->Succeeded(name_, address_);
}

void LoginAttempt::Release() {
    if (LoginThrottle* t = std::exchange(throttle_, nullptr)) t->Released(name_, address_);
}

std::string LoginWaitMessage(std::chrono::seconds wait) {
    // A zero or negative wait is shown as 1 second.
    const long long seconds = std::max<long long>(1, wait.count());
    return "Muitas tentativas com senha incorreta. Aguarde " + std::to_string(seconds) +
           (seconds == 1 ? " segundo" : " segundos") + " e tente novamente.";
}

LoginAttempt CheckLoginMayProceed(const std::string& name, Edit& password) {
    if (name.empty()) {
        ShowMessage("Selecione o Usuário");
        Abort();
    }
    Session* s = CurrentSession();
    LoginThrottle* t = s ? s->Throttle() : nullptr;
    // A session without a throttle gets an empty attempt, whose outcomes do nothing.
    if (!t) return {};
    const std::string& address = s->ClientAddress();
    if (const auto wait = t->Check(name, address); wait.count() > 0) {
        ShowMessage(LoginWaitMessage(wait));
        // The password box is cleared so that the wrong password is not sent again after the wait.
        password.Text.clear();
        Abort();
    }
    return LoginAttempt(*t, name, address);
}

}  // namespace web

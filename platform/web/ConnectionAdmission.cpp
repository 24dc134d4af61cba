/*
 * Keeps every open connection in a list, with counts per address and in all, under one mutex.
 * Admit checks the caps, picks a connection to give way, uncounts it and calls its giveWay once
 * the lock is released. The returned Place then records its connection's state and, when it is
 * destroyed, removes the entry. An entry that gave way stays in the list, uncounted, until its
 * Place goes.
 */
#include "platform/web/ConnectionAdmission.h"

#include <utility>

namespace web {

ConnectionAdmission::ConnectionAdmission(ConnectionLimits limits, std::function<Clock::time_point()> now)
    : limits_(limits), now_(std::move(now)) {}

// The callback runs outside the lock because closing a connection can destroy its Place, whose
// release takes this same non-recursive mutex.
ConnectionAdmission::Place ConnectionAdmission::Admit(const std::string& address, std::function<void()> giveWay) {
    std::function<void()> close;
    Place place;
    {
        std::lock_guard lock(mutex_);
        const bool addressFull = heldBy(address) >= limits_.PerAddress;
        if (addressFull || count_ >= limits_.Total) {
            const auto gone = chooseToGiveWay(address, addressFull);
            // When nothing may give way, an empty Place comes back, and its destructor does
            // nothing.
            if (gone == open_.end()) return place;
            uncount(*gone);
            close = std::move(gone->giveWay);
        }
        // A new entry starts Arriving with since set to now, so a silent new connection can be
        // chosen once ArrivingRequestGrace has passed.
        place.at_ = open_.insert(open_.end(), Entry{address, std::move(giveWay), State::Arriving, now_(), true});
        place.owner_ = this;
        ++perAddress_[address];
        ++count_;
    }
    if (close) close();
    return place;
}

std::list<ConnectionAdmission::Entry>::iterator ConnectionAdmission::chooseToGiveWay(const std::string& address,
                                                                                    bool addressFull) {
    const auto now = now_();
    const std::size_t mine = heldBy(address);
    auto resting = open_.end(), arriving = open_.end();
    for (auto it = open_.begin(); it != open_.end(); ++it) {
        // At the total cap, with mine = 1, a late arrival from an address holding 3 (3 >= 1 + 2)
        // may be chosen, and one from an address holding 2 may not.
        if (!it->counted || (addressFull && it->address != address)) continue;
        if (it->state == State::Resting) {
            if (resting == open_.end() || it->since < resting->since) resting = it;
        } else if (it->state == State::Arriving && now - it->since > ArrivingRequestGrace &&
                   (addressFull || heldBy(it->address) >= mine + 2)) {
            if (arriving == open_.end() || it->since < arriving->since) arriving = it;
        }
    }
    // A resting connection is preferred over a late arrival, and among each kind the one with the
    // oldest since is chosen.
    return resting != open_.end() ? resting : arriving;
}

std::size_t ConnectionAdmission::heldBy(const std::string& address) const {
    const auto it = perAddress_.find(address);
    return it == perAddress_.end() ? 0 : it->second;
}

void ConnectionAdmission::uncount(Entry& e) {
    e.counted = false;
    --count_;
    auto it = perAddress_.find(e.address);
    if (--it->second == 0) perAddress_.erase(it);
}

std::size_t ConnectionAdmission::Count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

ConnectionAdmission::Place::Place(Place&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), at_(other.at_) {}

ConnectionAdmission::Place& ConnectionAdmission::Place::operator=(Place&& other) noexcept {
    if (this != &other) {
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        at_ = other.at_;
    }
    return *this;
}

ConnectionAdmission::Place::~Place() { release(); }

void ConnectionAdmission::Place::release() {
    if (!owner_) return;
    std::lock_guard lock(owner_->mutex_);
    // A connection that gave way was already uncounted at Admit, so it is not counted down twice.
    if (at_->counted) owner_->uncount(*at_);
    owner_->open_.erase(at_);
    owner_ = nullptr;
}

void ConnectionAdmission::Place::Rest() {
    std::lock_guard lock(owner_->mutex_);
    at_->state = State::Resting;
    at_->since = owner_->now_();
}

void ConnectionAdmission::Place::Arriving() {
    std::lock_guard lock(owner_->mutex_);
    if (at_->state == State::Arriving) return;  // its arrival began earlier
    at_->state = State::Arriving;
    at_->since = owner_->now_();
}

void ConnectionAdmission::Place::Work() {
    std::lock_guard lock(owner_->mutex_);
    at_->state = State::Working;
}

bool ConnectionAdmission::Place::Kept() const {
    std::lock_guard lock(owner_->mutex_);
    return at_->counted;
}

bool ConnectionAdmission::Place::MayClose() const {
    std::lock_guard lock(owner_->mutex_);
    return at_->state != State::Working;
}

}  // namespace web

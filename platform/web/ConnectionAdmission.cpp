#include "platform/web/ConnectionAdmission.h"

#include <utility>

namespace web {

ConnectionAdmission::ConnectionAdmission(ConnectionLimits limits, std::function<Clock::time_point()> now)
    : limits_(limits), now_(std::move(now)) {}

ConnectionAdmission::Place ConnectionAdmission::Admit(const std::string& address, std::function<void()> giveWay) {
    std::function<void()> close;
    Place place;
    {
        std::lock_guard lock(mutex_);
        const auto counted = perAddress_.find(address);
        const std::size_t mine = counted == perAddress_.end() ? 0 : counted->second;
        const bool addressFull = mine >= limits_.PerAddress;
        if (addressFull || count_ >= limits_.Total) {
            const auto gone = chooseToGiveWay(addressFull ? &address : nullptr);
            if (gone == open_.end()) return place;
            uncount(*gone);
            close = std::move(gone->giveWay);
        }
        ++perAddress_[address];
        ++count_;
        place.owner_ = this;
        place.at_ = open_.insert(open_.end(), Entry{address, std::move(giveWay), true, now_(), true});
    }
    if (close) close();
    return place;
}

std::list<ConnectionAdmission::Entry>::iterator ConnectionAdmission::chooseToGiveWay(const std::string* address) {
    auto best = open_.end();
    for (auto it = open_.begin(); it != open_.end(); ++it)
        if (it->idle && it->counted && (!address || it->address == *address) &&
            (best == open_.end() || it->idleSince < best->idleSince))
            best = it;
    return best;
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
    if (at_->counted) owner_->uncount(*at_);
    owner_->open_.erase(at_);
    owner_ = nullptr;
}

void ConnectionAdmission::Place::Rest() {
    std::lock_guard lock(owner_->mutex_);
    at_->idle = true;
    at_->idleSince = owner_->now_();
}

void ConnectionAdmission::Place::Work() {
    std::lock_guard lock(owner_->mutex_);
    at_->idle = false;
}

bool ConnectionAdmission::Place::Kept() const {
    std::lock_guard lock(owner_->mutex_);
    return at_->counted;
}

bool ConnectionAdmission::Place::MayClose() const {
    std::lock_guard lock(owner_->mutex_);
    return at_->idle;
}

}  // namespace web

#include "platform/db/NumberReservation.h"

#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace db {

namespace {

// The numbers held by every session of the process, per database and name.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::set<std::int64_t>> held;
};

Registry& Shared() {
    static Registry registry;
    return registry;
}

}  // namespace

NumberReservation NumberReservation::Reserve(const std::string& database, const std::string& name,
                                             const std::function<std::int64_t()>& nextFromDatabase) {
    std::string key = database + '\n' + name;
    Registry& r = Shared();
    std::lock_guard lock(r.mutex);
    std::int64_t n = nextFromDatabase();
    auto& numbers = r.held[key];
    if (!numbers.empty() && *numbers.rbegin() >= n) n = *numbers.rbegin() + 1;
    numbers.insert(n);
    return NumberReservation(std::move(key), n);
}

NumberReservation::NumberReservation(NumberReservation&& other) noexcept
    : key_(std::move(other.key_)), number_(std::exchange(other.number_, 0)) {}

NumberReservation& NumberReservation::operator=(NumberReservation&& other) noexcept {
    if (this != &other) {
        Release();
        key_ = std::move(other.key_);
        number_ = std::exchange(other.number_, 0);
    }
    return *this;
}

NumberReservation::~NumberReservation() { Release(); }

void NumberReservation::Release() noexcept {
    if (number_ == 0) return;
    Registry& r = Shared();
    std::lock_guard lock(r.mutex);
    auto it = r.held.find(key_);
    if (it != r.held.end()) {
        it->second.erase(number_);
        if (it->second.empty()) r.held.erase(it);
    }
    number_ = 0;
}

}  // namespace db

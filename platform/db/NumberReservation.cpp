/*
 * Keeps two process-wide tables, each guarded by its own mutex and keyed by the database and a
 * name joined with a newline. Reserve reads the next number from the database while the registry
 * lock is held, raises it above any number still held for that key, and records it. Release or
 * destruction removes the number again. RowTurn::Take finds or creates a timed mutex per key and
 * waits on it only after releasing the table's lock.
 */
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

// The turns of the process, per database and row; a turn's mutex lives as long as the process.
struct Turns {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<std::timed_mutex>> rows;
};

Turns& SharedTurns() {
    static Turns turns;
    return turns;
}

}  // namespace

NumberReservation NumberReservation::Reserve(const std::string& database, const std::string& name,
                                             const std::function<std::int64_t()>& nextFromDatabase) {
    // The newline keeps pairs such as ("a", "bc") and ("ab", "c") apart.
    std::string key = database + '\n' + name;
    Registry& r = Shared();
    std::lock_guard lock(r.mutex);
    // The database is read before held[key] creates an entry, so an exception leaves the registry
    // untouched.
    std::int64_t n = nextFromDatabase();
    auto& numbers = r.held[key];
    // For example, if the database says 10 and {10, 11} are held, the result is 12. If only {5} is
    // held, 10 stands.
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
    // A number of 0 marks an empty or moved-from handle.
    if (number_ == 0) return;
    Registry& r = Shared();
    std::lock_guard lock(r.mutex);
    auto it = r.held.find(key_);
    if (it != r.held.end()) {
        it->second.erase(number_);
        // Empty sets are removed, so keys whose numbers have all been released do not accumulate.
        if (it->second.empty()) r.held.erase(it);
    }
    number_ = 0;
}

RowTurn RowTurn::Take(const std::string& database, const std::string& name, std::chrono::milliseconds patience) {
    std::shared_ptr<std::timed_mutex> mutex;
    {
        Turns& t = SharedTurns();
        // The table's lock covers only finding or creating the mutex. It is released before the
        // wait, so other rows are not blocked.
        std::lock_guard lock(t.mutex);
        auto& m = t.rows[database + '\n' + name];
        if (!m) m = std::make_shared<std::timed_mutex>();
        // The shared_ptr copy keeps the mutex alive after the table's lock is gone.
        mutex = m;
    }
    RowTurn turn;
    std::unique_lock<std::timed_mutex> lock(*mutex, std::defer_lock);
    // On timeout the handle is returned empty, and its lock owns nothing.
    if (!lock.try_lock_for(patience)) return turn;
    turn.mutex_ = std::move(mutex);
    turn.lock_ = std::move(lock);
    return turn;
}

}  // namespace db

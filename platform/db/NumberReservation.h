#pragma once
// Numbers handed out as "highest stored + 1" (order numbers) must never go to two holders at once, even
// before the holder has stored its row. A reservation is a process-wide claim on one number for a
// (database, name) pair; every session of the process shares the registry.
//
//   auto r = db::NumberReservation::Reserve(conn.Database(), "PEDIDO", [&] {
//       return NovoCodigo(...);   // SELECT COALESCE(MAX(...),0)+1 on the session's connection
//   });
//   n = r.Number();               // that number, or one above the highest number still reserved
//   ... keep r while the number is held but not yet stored (e.g. until the recording commits) ...
//
// Once the row is committed the database's own maximum covers the number, so the reservation can end.
// The database is read while the registry is locked: a maximum read before another holder committed and
// released its number would otherwise hand that number out again. The reading function must not reserve.
// The handle is move-only; its destructor releases the number.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace db {

class NumberReservation {
public:
    // Reserves max(nextFromDatabase(), highest number reserved for the pair + 1); nextFromDatabase runs under
    // the registry's lock, and what it throws leaves nothing reserved.
    static NumberReservation Reserve(const std::string& database, const std::string& name,
                                     const std::function<std::int64_t()>& nextFromDatabase);
    NumberReservation() = default;
    NumberReservation(NumberReservation&& other) noexcept;
    NumberReservation& operator=(NumberReservation&& other) noexcept;
    NumberReservation(const NumberReservation&) = delete;
    NumberReservation& operator=(const NumberReservation&) = delete;
    ~NumberReservation();

    bool Held() const { return number_ != 0; }
    std::int64_t Number() const { return number_; }
    void Release() noexcept;

private:
    NumberReservation(std::string key, std::int64_t number) : key_(std::move(key)), number_(number) {}
    std::string key_;
    std::int64_t number_ = 0;
};

// A process-wide turn on one row that every session of the process writes (a counter of the shop): the
// sessions take turns here, before they reach the row, instead of meeting at it in the database, where the
// later one waits for the earlier one's commit and then fails with an update conflict. Hold the turn from
// before the row is read until the transaction that writes it has ended; never wait inside it for anything
// that a session waiting for the same turn holds. Move-only; the destructor ends the turn.
//
//   auto turn = db::RowTurn::Take(conn.Database(), "SENHAPDV", std::chrono::seconds(15));
//   if (!turn.Held()) ... another session held it all that time ...
class RowTurn {
public:
    // Waits up to `patience` for the turn; an empty handle (Held() false) when it did not come.
    static RowTurn Take(const std::string& database, const std::string& name, std::chrono::milliseconds patience);
    RowTurn() = default;
    RowTurn(RowTurn&&) noexcept = default;
    RowTurn& operator=(RowTurn&& other) noexcept {
        if (this != &other) {
            Release();
            lock_ = std::move(other.lock_);
            mutex_ = std::move(other.mutex_);
        }
        return *this;
    }
    RowTurn(const RowTurn&) = delete;
    RowTurn& operator=(const RowTurn&) = delete;
    ~RowTurn() = default;

    bool Held() const { return lock_.owns_lock(); }
    void Release() noexcept {
        if (lock_.owns_lock()) lock_.unlock();
    }

private:
    std::shared_ptr<std::timed_mutex> mutex_;   // kept alive while held
    std::unique_lock<std::timed_mutex> lock_;
};

}  // namespace db

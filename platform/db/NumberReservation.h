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
#include <cstdint>
#include <functional>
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

}  // namespace db

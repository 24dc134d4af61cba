#pragma once
// Money as the back office stores it: a signed 64-bit count of ten-thousandths (four decimal places), exact.
#include <compare>
#include <cstdint>
#include <string>

class Currency {
public:
    static constexpr std::int64_t Scale = 10000;

    constexpr Currency() = default;
    static constexpr Currency FromRaw(std::int64_t tenThousandths) { Currency c; c.raw_ = tenThousandths; return c; }
    static constexpr Currency FromInt(std::int64_t units) { return FromRaw(units * Scale); }
    // Nearest ten-thousandth, halves away from zero.
    static Currency FromDouble(double value);
    // Reads "12,5", "12.5", "-3", "1.234,56" is not accepted: one decimal separator (',' or '.'), no grouping.
    // Throws std::invalid_argument on anything else; more than four decimals round half away from zero.
    static Currency Parse(const std::string& text);
    // quantity * price, rounded to the nearest ten-thousandth (halves away from zero), exact for the inputs.
    static Currency Multiply(Currency quantity, Currency price);

    constexpr std::int64_t Raw() const { return raw_; }
    double ToDouble() const { return static_cast<double>(raw_) / Scale; }

    constexpr Currency operator+(Currency o) const { return FromRaw(raw_ + o.raw_); }
    constexpr Currency operator-(Currency o) const { return FromRaw(raw_ - o.raw_); }
    constexpr Currency operator-() const { return FromRaw(-raw_); }
    Currency& operator+=(Currency o) { raw_ += o.raw_; return *this; }
    Currency& operator-=(Currency o) { raw_ -= o.raw_; return *this; }
    constexpr auto operator<=>(const Currency&) const = default;

private:
    std::int64_t raw_ = 0;
};

#pragma once
// The one exception type of the data layer. what() is Firebird's own text (its status lines joined by
// "\n-") or, for errors of this layer itself, a plain English sentence in the same spirit.
#include <stdexcept>
#include <string>

namespace db {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, long iscCode = 0, std::string sqlState = {})
        : std::runtime_error(message), iscCode_(iscCode), sqlState_(std::move(sqlState)) {}

    // The first ISC error code of the status vector (e.g. 335544472 for a refused login); 0 for errors
    // raised by this layer.
    long IscCode() const noexcept { return iscCode_; }
    // Five-character SQLSTATE (e.g. "28000", "40001"); empty for errors raised by this layer.
    const std::string& SqlState() const noexcept { return sqlState_; }

private:
    long iscCode_;
    std::string sqlState_;
};

}  // namespace db

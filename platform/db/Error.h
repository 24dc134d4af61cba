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
    // The attachment is gone: the server stopped or restarted, or the network between them broke.
    bool ConnectionLost() const noexcept {
        switch (iscCode_) {
            case 335544324:   // bad_db_handle
            case 335544528:   // shutdown
            case 335544648:   // conn_lost
            case 335544721:   // network_error
            case 335544726:   // net_read_err
            case 335544727:   // net_write_err
            case 335544741:   // lost_db_connection
            case 335544856:   // att_shutdown
                return true;
            default:
                return false;
        }
    }

private:
    long iscCode_;
    std::string sqlState_;
};

}  // namespace db

/*
 * Connects the data layer to the Firebird client: it fetches the master and util interfaces once
 * per process, turns a FbException's status vector into db::Error, and converts between ::DateTime
 * and the raw Stamp. Both date directions go through a day count from 1 Jan 1970 and then shift it
 * by kEpochShift.
 */
#include "platform/db/FbClient.h"

#include <ibase.h>

#include <vector>

namespace db::detail {

Firebird::IMaster* Master() {
    // A function-local static, so it is fetched on the first call and shared by every later call.
    static Firebird::IMaster* const master = Firebird::fb_get_master_interface();
    return master;
}

Firebird::IUtil* Util() {
    static Firebird::IUtil* const util = Master()->getUtilInterface();
    return util;
}

Error ToError(const Firebird::FbException& e) {
    Firebird::IStatus* status = e.getStatus();
    std::vector<char> text(4096);
    Util()->formatStatus(text.data(), static_cast<unsigned>(text.size()), status);
    const intptr_t* vector = status->getErrors();
    // Only a status vector that opens with isc_arg_gds has an ISC code in its second slot; any
    // other start gives 0.
    long code = (vector[0] == isc_arg_gds) ? static_cast<long>(vector[1]) : 0;
    // Holds five SQLSTATE characters plus the terminator, and is zero-filled so an unset state
    // stays an empty string.
    char state[6] = {};
    fb_sqlstate(state, vector);
    return Error(text.data(), code, state);
}

namespace {
// Days from 1 Jan 1970 of a proleptic Gregorian date (H. Hinnant's algorithm).
long DaysFromCivil(long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, int& y, int& m, int& d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// 17 Nov 1858, Firebird's day 0, counted from 1 Jan 1970.
constexpr long kEpochShift = -40587;
}  // namespace

Stamp ToStamp(const ::DateTime& dt) {
    Stamp s;
    // An all-zero date means a time alone, which is anchored to 30 Dec 1899. As an example, 1 Jan
    // 1970 gives 0 - (-40587) = day 40587.
    if (dt.year != 0 || dt.month != 0 || dt.day != 0)
        s.date = static_cast<std::int32_t>(DaysFromCivil(dt.year, dt.month, dt.day) - kEpochShift);
    else
        s.date = static_cast<std::int32_t>(DaysFromCivil(1899, 12, 30) - kEpochShift);  // a time alone
    // Ten-thousandths of a second since midnight: 10:30:15.250 gives 37815 * 10000 + 250 * 10 =
    // 378152500.
    s.time = static_cast<std::uint32_t>(((dt.hour * 60 + dt.minute) * 60 + dt.second) * 10000 +
                                        dt.millisecond * 10);
    return s;
}

::DateTime FromStamp(const Stamp& s) {
    ::DateTime dt;
    CivilFromDays(static_cast<long>(s.date) + kEpochShift, dt.year, dt.month, dt.day);
    std::uint32_t t = s.time;
    // The tenths-of-a-millisecond digit is dropped, so 378152507 reads back as 250 ms.
    dt.millisecond = static_cast<int>((t % 10000) / 10);
    t /= 10000;
    dt.second = static_cast<int>(t % 60);
    dt.minute = static_cast<int>((t / 60) % 60);
    dt.hour = static_cast<int>(t / 3600);
    return dt;
}

}  // namespace db::detail

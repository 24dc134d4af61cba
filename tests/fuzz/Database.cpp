/*
 * Checks what fuzzed sessions did to a database by counting rows before and after. Each helper
 * opens its own connection to the temporary database. Take lists the user tables from the system
 * catalogue, counts each one's rows and reads the canary's values; Compare turns two snapshots
 * into failure texts. AddCanary has to run before the first Take, or the canary is absent from
 * both snapshots and its checks pass trivially.
 */
#include "tests/fuzz/Database.h"

#include <algorithm>

#include "platform/db/ClientDataSet.h"
#include "platform/db/Connection.h"

namespace fuzz {

// Fields are joined with '|' and there is none before the first, so a row with fields 3 and "x"
// gives "3|x". An empty result gives an empty vector.
std::vector<std::string> Query(const test_support::TempDatabase& database, const std::string& sql) {
    db::Connection connection;
    test_support::PointAt(connection, database);
    connection.Open();
    db::ClientDataSet ds(connection);
    ds.CommandText = sql;
    ds.Open();
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        std::string line;
        for (int i = 0; i < ds.FieldCount(); ++i) line += (i ? "|" : "") + ds.Fields(i).AsString();
        out.push_back(line);
    }
    return out;
}

void AddCanary(const test_support::TempDatabase& database) {
    db::Connection connection;
    test_support::PointAt(connection, database);
    connection.Open();
    connection.ExecuteDirect("CREATE TABLE FUZZ_CANARY (VALOR INTEGER)");
    connection.ExecuteDirect("INSERT INTO FUZZ_CANARY (VALOR) VALUES (1)");
}

Snapshot Take(const test_support::TempDatabase& database) {
    Snapshot s;
    // Counts only tables whose system flag is 0 or null and that have no view definition. TRIM
    // drops the padding of catalogue names, so they match "FUZZ_CANARY" and can be pasted into the
    // COUNT query.
    for (const auto& table : Query(database, "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
                                             "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL"))
        s.rows[table] = std::stoll(Query(database, "SELECT COUNT(*) FROM " + table).at(0));
    // The canary is read only while its table exists. Each value is followed by ';', so the single
    // row 1 gives "1;". A dropped table gives "", and Compare then reports both the missing table
    // and the changed value.
    if (s.rows.contains("FUZZ_CANARY")) {
        for (const auto& v : Query(database, "SELECT VALOR FROM FUZZ_CANARY")) s.canary += v + ";";
    }
    return s;
}

std::vector<std::string> Compare(const Snapshot& before, const Snapshot& after, const std::vector<std::string>& written) {
    std::vector<std::string> failures;
    for (const auto& [table, n] : before.rows) {
        auto it = after.rows.find(table);
        if (it == after.rows.end()) {
            failures.push_back("table " + table + " is gone");
        } else if (it->second != n && std::find(written.begin(), written.end(), table) == written.end()) {
            failures.push_back("table " + table + " had " + std::to_string(n) + " rows, now " + std::to_string(it->second));
        }
    }
    // Any table that is new in after is a failure, whether or not it is in written.
    for (const auto& [table, n] : after.rows)
        if (!before.rows.contains(table)) failures.push_back("table " + table + " appeared");
    if (before.canary != after.canary) failures.push_back("FUZZ_CANARY was " + before.canary + ", now " + after.canary);
    return failures;
}

}  // namespace fuzz

#pragma once
// What the fuzzed sessions may and may not have done to the database.
#include <map>
#include <string>
#include <vector>

#include "tests/support/TempDatabase.h"

namespace fuzz {

// A table that no screen reads or writes, with one row; the texts the fuzzer posts try to drop or change it.
void AddCanary(const test_support::TempDatabase& database);

// Rows per user table, and the canary's value.
struct Snapshot {
    std::map<std::string, long long> rows;
    std::string canary;
};
Snapshot Take(const test_support::TempDatabase& database);

// Failures (as texts) when a table went missing or appeared, the canary changed, or a table outside
// `written` changed its number of rows.
std::vector<std::string> Compare(const Snapshot& before, const Snapshot& after, const std::vector<std::string>& written);

// Rows returned by a query, each as its fields joined by '|'.
std::vector<std::string> Query(const test_support::TempDatabase& database, const std::string& sql);

}  // namespace fuzz

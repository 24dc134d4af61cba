#pragma once
// A fresh database on the test server for one test or suite, dropped when the guard ends.
//
//   test_support::TempDatabase fdb(/*schema*/ true, /*demo*/ false);
//   db::Connection conn;
//   test_support::PointAt(conn, fdb);   // DataBase=<fdb.Location()>
//   conn.Open();
//
// Reads FB_TEST_SERVER (host/port) and FB_TEST_DIR (a folder the server can write) and throws
// std::runtime_error naming the variable when either is unset. With the schema it runs
// db/create-db.sh [--demo] (under PROJECT_DIR, or the source tree this was built from); without it, it
// makes an empty database with default character set WIN1252.
#include <string>

namespace db { class Connection; }

namespace test_support {

class TempDatabase {
public:
    explicit TempDatabase(bool schema = true, bool demo = false);
    ~TempDatabase();
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    // host/port:path, for the Database parameter of a connection.
    const std::string& Location() const { return location_; }
    // The file's path on the server's machine.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::string location_;
};

// Sets the connection's Database parameter to the database.
void PointAt(db::Connection& connection, const TempDatabase& database);

// The repository's root: PROJECT_DIR, else the source tree this was built from.
std::string ProjectDir();

// Value of an environment variable; throws std::runtime_error naming it when it is unset or empty.
std::string RequireEnv(const char* name);

}  // namespace test_support

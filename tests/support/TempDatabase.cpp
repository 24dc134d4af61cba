/*
 * Creates and drops throwaway Firebird databases for tests. The constructor builds a unique file
 * name in the FB_TEST_DIR folder on the FB_TEST_SERVER server. It then either runs the project's
 * create-db.sh as a child process or creates an empty database through the Firebird client
 * interface. The destructor drops that database again. PointAt writes the location into a
 * connection's parameter list so the connection opens it.
 */
#include "tests/support/TempDatabase.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/db/Connection.h"
#include "platform/db/FbClient.h"

namespace test_support {

namespace {

std::string Password() {
    // An unset or empty FB_PASSWORD falls back to the built-in default.
    const char* p = std::getenv("FB_PASSWORD");
    return p && *p ? p : "quillfern";
}

// Runs a program with arguments (no shell) and returns its exit status.
int Run(const std::vector<std::string>& argv) {
    // execvp wants non-const char pointers, so these point into argv's strings, which must stay
    // alive until the exec; the trailing null ends the list.
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        execvp(args[0], args.data());
        // Reached only when exec fails; status 127 tells the parent the program could not be
        // started.
        _exit(127);
    }
    int status = 0;
    // Retries until waitpid succeeds, so an interrupted wait does not lose the child's status.
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A child that did not exit normally, such as one killed by a signal, reports -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CreateEmpty(const std::string& location) {
    using namespace db::detail;
    Guard([&] {
        Status st;
        FbRef<Firebird::IProvider> provider(Master()->getDispatcher());
        Firebird::IXpbBuilder* b = Util()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        // Disposes the builder when the lambda leaves, also when a call in between throws.
        struct Dispose { Firebird::IXpbBuilder* b; ~Dispose() { b->dispose(); } } guard{b};
        b->insertString(&st, isc_dpb_user_name, "SYSDBA");
        b->insertString(&st, isc_dpb_password, Password().c_str());
        b->insertInt(&st, isc_dpb_sql_dialect, 3);
        b->insertInt(&st, isc_dpb_page_size, 8192);
        b->insertString(&st, isc_dpb_set_db_charset, "WIN1252");
        FbRef<Firebird::IAttachment> att(
            provider->createDatabase(&st, location.c_str(), b->getBufferLength(&st), b->getBuffer(&st)));
        // Only creation is wanted, so the new attachment is detached at once.
        att->detach(&st);
        att.Done();
    });
}

void Drop(const std::string& location) {
    using namespace db::detail;
    Guard([&] {
        Status st;
        FbRef<Firebird::IProvider> provider(Master()->getDispatcher());
        Firebird::IXpbBuilder* b = Util()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        struct Dispose { Firebird::IXpbBuilder* b; ~Dispose() { b->dispose(); } } guard{b};
        b->insertString(&st, isc_dpb_user_name, "SYSDBA");
        b->insertString(&st, isc_dpb_password, Password().c_str());
        // Dropping needs an attachment, so it attaches first with the same user and password.
        FbRef<Firebird::IAttachment> att(
            provider->attachDatabase(&st, location.c_str(), b->getBufferLength(&st), b->getBuffer(&st)));
        att->dropDatabase(&st);
        att.Done();
    });
}

}  // namespace

std::string RequireEnv(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        throw std::runtime_error(std::string(name) +
                                 " is not set: database tests need a Firebird server (run scripts/test.sh)");
    return v;
}

std::string ProjectDir() {
    const char* v = std::getenv("PROJECT_DIR");
    if (v && *v) return v;
    return TEST_SUPPORT_SOURCE_DIR;
}

TempDatabase::TempDatabase(bool schema, bool demo) {
    const std::string server = RequireEnv("FB_TEST_SERVER");
    const std::string dir = RequireEnv("FB_TEST_DIR");
    std::random_device rd;
    // Two random draws are combined into one 64-bit tag to make name clashes unlikely; pid 4321
    // gives dir/t4321-<tag>.fdb and location server:dir/t4321-<tag>.fdb.
    const auto tag = (static_cast<unsigned long long>(rd()) << 32) ^ rd();
    path_ = dir + "/t" + std::to_string(getpid()) + "-" + std::to_string(tag) + ".fdb";
    location_ = server + ":" + path_;
    if (schema) {
        std::vector<std::string> argv{"bash", ProjectDir() + "/db/create-db.sh"};
        if (demo) argv.push_back("--demo");
        argv.push_back(location_);
        // The location goes last, after the optional --demo; a bash that cannot be started shows
        // up as status 127.
        const int status = Run(argv);
        if (status != 0)
            throw std::runtime_error("db/create-db.sh failed with status " + std::to_string(status) + " for " +
                                     location_);
    } else {
        CreateEmpty(location_);
    }
}

TempDatabase::~TempDatabase() {
    // A destructor must not throw, so a failed drop is only reported on stderr.
    try {
        Drop(location_);
    } catch (const std::exception& e) {
        std::cerr << "could not drop test database " << location_ << ": " << e.what() << "\n";
    }
}

void PointAt(db::Connection& connection, const TempDatabase& database) {
    for (auto& line : connection.Params()) {
        // Only the first line containing the text "Database" is replaced; without one, a new line
        // is appended.
        if (line.find("Database") != std::string::npos) {
            line = "DataBase=" + database.Location();
            return;
        }
    }
    connection.Params().push_back("DataBase=" + database.Location());
}

}  // namespace test_support

#pragma once
// A Firebird server of this test program alone, on a free loopback port, that a test can stop and start
// again on the same port (the server that the test run shares with other suites is never touched).
// Start() also points FB_TEST_SERVER at it, so the databases of test_support::TempDatabase live on it.
#include <string>
#include <sys/types.h>

namespace faults_test {

class PrivateFirebird {
public:
    // The one server of the process, started on first use.
    static PrivateFirebird& Process();
    ~PrivateFirebird();

    void Start();   // waits until the port answers
    void Stop();    // SIGTERM (SIGKILL after 3 s), and waits for the process to end
    bool Running() const { return pid_ > 0; }
    const std::string& Server() const { return server_; }   // 127.0.0.1/PORT

private:
    PrivateFirebird();
    int port_ = 0;
    pid_t pid_ = -1;
    std::string server_;
};

// Stops the process's server for its lifetime: the server is running again when it ends.
class ServerDown {
public:
    ServerDown() { PrivateFirebird::Process().Stop(); }
    ~ServerDown() { PrivateFirebird::Process().Start(); }
    ServerDown(const ServerDown&) = delete;
    ServerDown& operator=(const ServerDown&) = delete;
};

}  // namespace faults_test

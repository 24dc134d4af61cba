#pragma once
// A CUPS daemon of this test program alone (scripts/lib/cups.sh's start_cupsd in a folder of its own), that
// a test can stop and start again with its queues. Start() points CUPS_SERVER and CUPS_DIR at it; it must
// run before the process's first call to the spooler.
#include <string>

namespace faults_test {

class PrivateCupsd {
public:
    static PrivateCupsd& Process();
    ~PrivateCupsd();

    void Start();   // waits until the scheduler answers
    void Stop();    // SIGTERM, and waits until the daemon is gone
    // SIGSTOP: the daemon keeps its socket, whose backlog takes connections and requests, and answers nothing
    // until Thaw (SIGCONT).
    void Freeze();
    void Thaw();

private:
    PrivateCupsd();
    std::string dir_;
    int pid_ = -1;
};

}  // namespace faults_test

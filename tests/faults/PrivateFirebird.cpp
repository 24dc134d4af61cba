#include "PrivateFirebird.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace faults_test {

namespace {

// The port counts as answering only when a TCP connect to loopback succeeds; the socket is closed
// either way.
bool Answers(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The zeroed sockaddr leaves port 0, so bind lets the kernel choose a port, which getsockname
// reads back.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("no free port");
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

}  // namespace

PrivateFirebird& PrivateFirebird::Process() {
    static PrivateFirebird server;
    return server;
}

// port_ is declared before server_, so it is already set when server_ is built from it.
PrivateFirebird::PrivateFirebird() : port_(FreePort()), server_("127.0.0.1/" + std::to_string(port_)) { Start(); }

PrivateFirebird::~PrivateFirebird() { Stop(); }

void PrivateFirebird::Start() {
    if (pid_ > 0) return;
    const std::string port = std::to_string(port_);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);   // never outlives a test program that dies
        execl("/usr/sbin/firebird", "firebird", "-p", port.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int i = 0; i < 400; ++i) {
        if (Answers(port_)) {
            setenv("FB_TEST_SERVER", server_.c_str(), 1);
            return;
        }
        int status = 0;
        // If the child has exited, for example with 127 after a failed exec, the loop stops early
        // and throws instead of waiting the full 10 s.
        if (waitpid(pid_, &status, WNOHANG) == pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("the private Firebird server did not start on port " + port);
}

void PrivateFirebird::Stop() {
    if (pid_ <= 0) return;
    // A server that is still starting may not heed SIGTERM: after a while it is killed, as a machine that
    // loses power would.
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 120; ++i) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid_, SIGKILL);
    // The blocking wait reaps the killed child, so no zombie is left behind.
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

}  // namespace faults_test

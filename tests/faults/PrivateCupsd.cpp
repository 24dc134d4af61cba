#include "PrivateCupsd.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/support/TempDatabase.h"

namespace faults_test {

PrivateCupsd& PrivateCupsd::Process() {
    static PrivateCupsd daemon;
    return daemon;
}

PrivateCupsd::PrivateCupsd() {
    std::string pattern = (std::filesystem::temp_directory_path() / "faults-cups-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    Start();
}

PrivateCupsd::~PrivateCupsd() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void PrivateCupsd::Start() {
    if (pid_ > 0) return;
    // start_cupsd leaves the daemon running after its shell ends; the shell writes down its process id.
    const std::string script = test_support::ProjectDir() + "/scripts/lib/cups.sh";
    const std::string command = "bash -c 'source \"" + script + "\" && start_cupsd \"" + dir_ +
                                "\" && echo $CUPSD_PID >\"" + dir_ + "/cupsd.pid\"' >\"" + dir_ + "/start.log\" 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("the private cupsd did not start in " + dir_);
    std::ifstream(dir_ + "/cupsd.pid") >> pid_;
    if (pid_ <= 0) throw std::runtime_error("no process id of the private cupsd");
    setenv("CUPS_SERVER", (dir_ + "/run/cups.sock").c_str(), 1);
    setenv("CUPS_DIR", dir_.c_str(), 1);
}

namespace {
// The daemon is not this process's child: it is gone when it has no process entry or only a zombie's.
bool Alive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}
}  // namespace

void PrivateCupsd::Freeze() {
    if (pid_ > 0) kill(pid_, SIGSTOP);
}

void PrivateCupsd::Thaw() {
    if (pid_ > 0) kill(pid_, SIGCONT);
}

void PrivateCupsd::Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGCONT);   // a frozen daemon would not take its SIGTERM
    kill(pid_, SIGTERM);
    for (int i = 0; i < 400 && Alive(pid_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (Alive(pid_)) kill(pid_, SIGKILL);
    pid_ = -1;
}

}  // namespace faults_test

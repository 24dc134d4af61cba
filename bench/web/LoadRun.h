#pragma once
// What the load benchmarks share: the server program run as a child process (its CPU time and resident
// memory read from /proc), a phone's session over PhoneClient (taps, each beside its floor), and the figures
// by kind of tap with their percentiles.
//
// A tap's floor is the same post sent again at once: the server answers it with the stored reply of the first
// without running anything (the same route, the same reply and its compression; no handler, no database).
// A failed round trip (no answer, an error status, or not the expected screen) and a stall (an answer after
// more than StallAfter) are counted apart; failed ones are left out of the latencies.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/web/PhoneClient.h"

namespace bench {

constexpr auto StallAfter = std::chrono::seconds(1);

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A port that nobody listens on now (the kernel's pick; free again once closed).
inline int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("no free port");
    close(fd);
    return ntohs(a.sin_port);
}

// The server program in a working folder of its own, on a private port; stopped (SIGTERM, as at a shop's
// closing) when this ends. Its output goes to server.log in the folder.
class ServerProcess {
public:
    ServerProcess(const std::string& program, const std::filesystem::path& folder) : folder_(folder) {
        // A port found free may be taken by another program before the server binds it: another port then.
        for (int attempt = 1;; ++attempt) {
            port_ = FreePort();
            if (Launch(program)) return;
            if (attempt == 5 || Log().find("Address already in use") == std::string::npos)
                throw std::runtime_error(program + " did not start: " + Log());
        }
    }
    ~ServerProcess() { Stop(); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int Port() const { return port_; }

    // User and system CPU time of the whole process so far, in milliseconds.
    double CpuMs() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        if (close == std::string::npos) return 0;
        std::istringstream fields(stat.substr(close + 2));
        std::string f;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i) {
            if (i == 14) utime = std::stol(f);
            if (i == 15) stime = std::stol(f);
        }
        return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    // Resident memory now, in KB.
    long RssKb() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return 0;
    }

    std::string Log() const {
        std::ifstream in(folder_ / "server.log");
        std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return s.size() > 2000 ? s.substr(s.size() - 2000) : s;
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    // Starts the program; true once it accepts a connection, false when it ended at start.
    bool Launch(const std::string& program) {
        const std::string portArg = "/port=" + std::to_string(port_);
        const std::string log = (folder_ / "server.log").string();
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the benchmark
            if (chdir(folder_.c_str()) != 0) _exit(127);
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, STDOUT_FILENO);
                dup2(out, STDERR_FILENO);
            }
            execl(program.c_str(), program.c_str(), portArg.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 600; ++i) {
            Phone probe(port_, "127.0.0.1");
            if (probe.Connect()) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error(program + " did not answer within 30 s");
    }

    std::filesystem::path folder_;
    int port_ = 0;
    pid_t pid_ = -1;
};

inline std::string UrlEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

using Form = std::vector<std::pair<std::string, std::string>>;

struct Figures {
    std::vector<double> taps, floor;
    int failed = 0, stalls = 0;
    std::size_t bytes = 0;  // of the replies as the page reads them (decoded)
};

// What all phones measured, by tap kind, in the order the kinds are printed.
class Results {
public:
    explicit Results(std::vector<std::string> kinds) : kinds_(std::move(kinds)) {}
    void Merge(const std::map<std::string, Figures>& mine) {
        std::lock_guard lock(mutex_);
        for (const auto& [kind, f] : mine) {
            Figures& all = all_[kind];
            all.taps.insert(all.taps.end(), f.taps.begin(), f.taps.end());
            all.floor.insert(all.floor.end(), f.floor.begin(), f.floor.end());
            all.failed += f.failed;
            all.stalls += f.stalls;
            all.bytes += f.bytes;
        }
    }
    // Taps, failures and stalls of the kinds for which `counted` holds.
    template <class Pred>
    std::vector<double> Taps(Pred counted) {
        std::vector<double> out;
        for (auto& [kind, f] : all_)
            if (counted(kind)) out.insert(out.end(), f.taps.begin(), f.taps.end());
        return out;
    }
    std::pair<int, int> FailedAndStalls() {
        int failed = 0, stalls = 0;
        for (auto& [kind, f] : all_) failed += f.failed, stalls += f.stalls;
        return {failed, stalls};
    }
    std::size_t Requests() {
        std::size_t n = 0;
        for (auto& [kind, f] : all_) n += f.taps.size() + f.floor.size();
        return n;
    }
    void Print() {
        for (const auto& kind : kinds_) {
            Figures& f = all_[kind];
            std::printf("  %-24s %s  %4zu KB  failed %d  stalled %d\n", kind.c_str(), Percentiles(f.taps).c_str(),
                        f.taps.empty() ? 0 : f.bytes / f.taps.size() / 1024, f.failed, f.stalls);
            if (!f.floor.empty()) std::printf("  %-24s %s\n", "  floor (reply again)", Percentiles(f.floor).c_str());
        }
    }

    static std::string Percentiles(std::vector<double> ms) {
        if (ms.empty()) return "no samples";
        std::sort(ms.begin(), ms.end());
        auto pct = [&](double p) { return ms[static_cast<std::size_t>(p * static_cast<double>(ms.size() - 1))]; };
        char line[160];
        std::snprintf(line, sizeof line, "n=%-5zu p50 %7.2f  p95 %7.2f  p99 %7.2f  max %7.2f ms", ms.size(), pct(0.5),
                      pct(0.95), pct(0.99), ms.back());
        return line;
    }

private:
    std::vector<std::string> kinds_;
    std::map<std::string, Figures> all_;
    std::mutex mutex_;
};

inline std::string Find(const std::string& html, const std::regex& re) {
    std::smatch m;
    return std::regex_search(html, m, re) ? m[1].str() : std::string();
}

// One phone's session: its own address and keep-alive connection, the page's session id and event numbers.
class PhoneSession {
public:
    PhoneSession(int port, int index, std::map<std::string, Figures>& figures)
        : client_(port, PhoneAddress(index)), figures_(figures) {}

    // Loads the page: a new session. False when it failed.
    bool Open(const std::string& kind) {
        const auto start = Clock::now();
        auto page = Request("GET", "/", {});
        const auto took = Clock::now() - start;
        static const std::regex session("data-session=\"([0-9a-f]+)\"");
        if (!page || page->status != 200 || (sid_ = Find(page->body, session)).empty()) {
            ++figures_[kind].failed;
            return false;
        }
        Record(kind, took, page->body.size());
        html_ = std::move(page->body);
        seq_ = 0;
        return true;
    }

    // Posts one tap, measures it and then its floor; true when the reply holds `expect`.
    bool Tap(const std::string& kind, Form form, const std::string& expect) {
        form.emplace_back("_s", sid_);
        form.emplace_back("_n", std::to_string(++seq_));
        std::string body;
        for (const auto& [k, v] : form) body += (body.empty() ? "" : "&") + UrlEncode(k) + "=" + UrlEncode(v);
        const auto start = Clock::now();
        auto res = Request("POST", "/event", body);
        const auto took = Clock::now() - start;
        if (!res || res->status != 200 || res->body.find(expect) == std::string::npos) {
            ++figures_[kind].failed;
            return false;
        }
        Record(kind, took, res->body.size());
        html_ = std::move(res->body);
        const auto again = Clock::now();
        auto repeat = Request("POST", "/event", body);
        if (repeat && repeat->status == 200) figures_[kind].floor.push_back(Ms(Clock::now() - again));
        return true;
    }

    // The leave beacon of a page left for good: the session ends.
    void Leave() { Request("POST", "/leave", "_s=" + sid_); }

    const std::string& Html() const { return html_; }

private:
    std::optional<Reply> Request(const char* method, const std::string& target, const std::string& form) {
        for (int attempt = 0; attempt < 2; ++attempt) {  // a kept connection that the server closed: once more
            if (!client_.Connected() && !client_.Connect()) return std::nullopt;
            auto r = std::string(method) == "GET" ? client_.Get(target) : client_.Post(target, form);
            if (r) return r;
            client_.Close();  // an event sent again keeps its number: the server answers it once
        }
        return std::nullopt;
    }

    void Record(const std::string& kind, Clock::duration took, std::size_t bytes) {
        figures_[kind].taps.push_back(Ms(took));
        figures_[kind].bytes += bytes;
        if (took > StallAfter) ++figures_[kind].stalls;
    }

    Phone client_;
    std::map<std::string, Figures>& figures_;
    std::string sid_, html_;
    int seq_ = 0;
};

}  // namespace bench

// Figures of the web layer. In process: events per second of sessions without HTTP, and the memory of a
// session. Over loopback HTTP, with a server in a child process so that its CPU time is its own: many
// phones loading the page at once, many phones tapping, a floor (the same engine answering a fixed
// 4 KB body: the page icon) measured in the same run, and a page load while hundreds of slow
// connections from one address hold on. The client behaves like a phone's browser (its headers,
// Accept-Encoding included); connection stalls and failed requests are counted apart from latency.
// Prints numbers; never fails. Bounded: every socket has a time-out, every loop a fixed count.
#include <arpa/inet.h>
#include <brotli/decode.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/web/PhoneClient.h"
#include "platform/web/ServerModule.h"

namespace {

using bench::Phone;
using bench::PhoneAddress;
using Clock = std::chrono::steady_clock;

constexpr auto StallThreshold = std::chrono::milliseconds(500);  // a dropped SYN is retried after 1 s

struct BenchModule : web::Module {
    BenchModule() { EnableSynchronousOperations = true; }
};

// A screen like a login: labels, a select of users, a password edit, a button and a list.
class BenchForm : public web::Form {
public:
    BenchForm() {
        auto* body = add<web::Panel>("pBody");
        body->Align = web::Align::Client;
        auto* frame = body->add<web::Frame>("FrameLogin");
        frame->Width = 320;
        frame->Height = 494;
        for (int i = 1; i <= 6; ++i) frame->add<web::Label>("UnimLabel" + std::to_string(i))->Caption = "Bem Vindo";
        auto* users = frame->add<web::Select>("EditNome_Usuario");
        for (int i = 0; i < 30; ++i) users->Items.push_back("USUARIO " + std::to_string(i));
        auto* password = frame->add<web::Edit>("EditSenha_Usuario");
        auto* list = frame->add<web::List>("UnimList");
        for (int i = 0; i < 40; ++i) list->Items.push_back(std::to_string(i) + " - PRODUTO");
        auto* button = frame->add<web::Button>("UnimButtonEntrar");
        button->Caption = "Entrar";
        auto* title = frame->add<web::Label>("UnimLabelTitulo");
        button->OnClick = [users, password, title] { title->Caption = users->Text() + password->Text; };
    }
};

std::vector<std::pair<std::string, std::string>> Values() {
    return {{"pBody-FrameLogin-EditNome_Usuario", "3"}, {"pBody-FrameLogin-EditSenha_Usuario", "segredo"}};
}

double Pct(std::vector<double>& v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

long RssKiB() {
    std::ifstream in("/proc/self/statm");
    long pages = 0, rss = 0;
    in >> pages >> rss;
    return rss * (sysconf(_SC_PAGESIZE) / 1024);
}

void InProcess(int sessions, int threads, int eventsPerSession) {
    std::vector<std::unique_ptr<web::Session>> all;
    const long before = RssKiB();
    for (int i = 0; i < sessions; ++i) {
        char id[33];
        std::snprintf(id, sizeof id, "%032x", i);
        all.push_back(std::make_unique<web::Session>(id, [] { return std::make_unique<BenchModule>(); },
                                                     [] { return std::make_unique<BenchForm>(); }));
        all.back()->Start();
    }
    const long after = RssKiB();
    std::printf("%-36s %6d sessions %8.1f KiB each (resident, with their event threads)\n", "memory", sessions,
                static_cast<double>(after - before) / sessions);

    std::vector<std::vector<double>> lat(static_cast<std::size_t>(threads));
    const auto t0 = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int n = 1; n <= eventsPerSession; ++n)
                for (int s = t; s < sessions; s += threads) {
                    web::Event e;
                    e.Seq = static_cast<std::uint64_t>(n);
                    e.Control = "pBody-FrameLogin-UnimButtonEntrar";
                    e.Name = "click";
                    e.Values = Values();
                    const auto a = Clock::now();
                    all[static_cast<std::size_t>(s)]->Dispatch(e);
                    lat[static_cast<std::size_t>(t)].push_back(
                        std::chrono::duration<double, std::micro>(Clock::now() - a).count());
                }
        });
    for (auto& th : pool) th.join();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<double> merged;
    for (auto& v : lat) merged.insert(merged.end(), v.begin(), v.end());
    std::printf("%-36s %6zu events %9.0f events/s  p50 %7.3f ms  p99 %7.3f ms\n", "in process (sync sessions)",
                merged.size(), static_cast<double>(merged.size()) / secs, Pct(merged, 0.5) / 1000,
                Pct(merged, 0.99) / 1000);
}

std::string Find(const std::string& html, const std::regex& re) {
    std::smatch m;
    return std::regex_search(html, m, re) ? m[1].str() : std::string();
}

std::string FormOf(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        out += k + "=" + v;  // the bench's names and values need no escaping
    }
    return out;
}

// ---- the server, in a child process ----

struct ServerProcess {
    pid_t pid = -1;
    int port = 0;

    // Server CPU time (user + system) so far, in ms.
    double CpuMs() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(in, line);
        const auto close = line.rfind(')');
        std::vector<std::string> fields;
        std::string f;
        for (std::size_t i = close + 2; i <= line.size(); ++i) {
            if (i == line.size() || line[i] == ' ') {
                fields.push_back(f);
                f.clear();
            } else {
                f += line[i];
            }
        }
        // fields[0] is the state (field 3); utime and stime are fields 14 and 15.
        const double ticks = static_cast<double>(std::stoll(fields[11]) + std::stoll(fields[12]));
        return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
    }

    long RssKiB() const {
        std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
        long pages = 0, rss = 0;
        in >> pages >> rss;
        return rss * (sysconf(_SC_PAGESIZE) / 1024);
    }
};

ServerProcess StartServer(const std::string& icon) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        web::ServerModule server(0);
        server.BindAddress = "127.0.0.1";
        server.FaviconFile = icon;
        server.Threads = 264;  // as many as the phones of the largest run, for the engine that needs a thread each
        server.RegisterMainModuleClass<BenchModule>();
        server.RegisterMainFormClass<BenchForm>();
        server.Run([&] {
            const int port = server.Port;
            if (write(fds[1], &port, sizeof port) != sizeof port) std::_Exit(1);
            close(fds[1]);
        });
        std::_Exit(0);
    }
    close(fds[1]);
    ServerProcess p;
    p.pid = pid;
    if (read(fds[0], &p.port, sizeof p.port) != sizeof p.port) {
        std::printf("the server did not start\n");
        std::exit(1);
    }
    close(fds[0]);
    return p;
}

void StopServer(ServerProcess& p) {
    kill(p.pid, SIGTERM);
    const auto t0 = Clock::now();
    int status = 0;
    while (waitpid(p.pid, &status, WNOHANG) == 0) {
        if (Clock::now() - t0 > std::chrono::seconds(20)) {
            std::printf("  (the server did not end within 20 s of SIGTERM; killed)\n");
            kill(p.pid, SIGKILL);
            waitpid(p.pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("%-36s %.0f ms\n", "  end after SIGTERM", std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
}

struct Tally {
    std::vector<double> ms;
    int stalls = 0, failures = 0;
    std::size_t wire = 0;
};

void Print(const char* what, std::vector<Tally>& per, double seconds, double cpuMs, double floorCpuPerEvent = 0) {
    Tally all;
    for (auto& t : per) {
        all.ms.insert(all.ms.end(), t.ms.begin(), t.ms.end());
        all.stalls += t.stalls;
        all.failures += t.failures;
        all.wire += t.wire;
    }
    const double n = static_cast<double>(all.ms.size());
    std::sort(all.ms.begin(), all.ms.end());
    std::printf("%-36s n=%-6zu %8.0f /s  p50 %7.2f ms  p90 %7.2f ms  p99 %7.2f ms  max %7.2f ms  stalls %d  failed %d",
                what, all.ms.size(), n / seconds, Pct(all.ms, 0.5), Pct(all.ms, 0.9), Pct(all.ms, 0.99),
                all.ms.empty() ? 0.0 : all.ms.back(), all.stalls, all.failures);
    if (n > 0) std::printf("  %6.0f B/reply  cpu %6.1f us/reply", static_cast<double>(all.wire) / n, cpuMs * 1000 / n);
    if (floorCpuPerEvent > 0 && n > 0) std::printf(" (%.1fx floor)", cpuMs * 1000 / n / floorCpuPerEvent);
    std::printf("\n");
}

// Runs body(phone index, tally) on `phones` threads released together; returns the seconds it took.
template <class F>
double AtOnce(int phones, std::vector<Tally>& per, F body) {
    per.assign(static_cast<std::size_t>(phones), {});
    std::barrier start(phones + 1);
    std::vector<std::thread> threads;
    for (int i = 0; i < phones; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            body(i, per[static_cast<std::size_t>(i)]);
        });
    start.arrive_and_wait();
    const auto t0 = Clock::now();
    for (auto& t : threads) t.join();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A phone that opens the page: connect, the page, its script, style sheet and htmx. Its session id is
// kept in sid; without sid the page is left at once, as a reload leaves it.
bool LoadPage(Phone& phone, Tally& t, std::string* sid, bool assets) {
    const auto t0 = Clock::now();
    auto c = phone.Connect();
    if (!c) {
        ++t.failures;
        return false;
    }
    auto page = phone.Get("/");
    if (!page || page->status != 200) {
        ++t.failures;
        return false;
    }
    std::size_t wire = page->wireBytes;
    const std::string id = Find(page->body, std::regex("data-session=\"([0-9a-f]{32})\""));
    if (id.empty()) {
        ++t.failures;
        return false;
    }
    if (sid) *sid = id;
    if (assets) {
        static const std::regex assetRe("(?:src|href)=\"(/assets/[^\"]+)\"");
        for (std::sregex_iterator it(page->body.begin(), page->body.end(), assetRe), end; it != end; ++it) {
            auto a = phone.Connected() ? phone.Get((*it)[1].str()) : std::nullopt;
            if (!a || a->status != 200) {
                ++t.failures;
                return false;
            }
            wire += a->wireBytes;
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (*c > std::chrono::duration<double, std::milli>(StallThreshold).count()) ++t.stalls;
    t.ms.push_back(ms);
    t.wire += wire;
    if (!sid && (!phone.Connected() || !phone.Post("/leave", "_s=" + id))) phone.Close();
    return true;
}

void OverHttp(int phones, int taps) {
    // The floor's body: 4 KB that do not compress, served by the same engine as the page icon.
    char iconPath[] = "/tmp/web-bench-icon-XXXXXX";
    const int iconFd = mkstemp(iconPath);
    {
        std::string icon(4096, '\0');
        std::mt19937 rng(42);
        for (char& c : icon) c = static_cast<char>(rng());
        icon.replace(0, 4, "\x89PNG");
        if (write(iconFd, icon.data(), icon.size()) != static_cast<ssize_t>(icon.size())) return;
        close(iconFd);
    }
    ServerProcess server = StartServer(iconPath);
    std::printf("HTTP over loopback, server in a child process, %d phones\n", phones);

    // 1. Every phone opens the page at once (a new session each, with the assets of a first visit).
    std::vector<Tally> per;
    std::vector<std::string> sids(static_cast<std::size_t>(phones));
    std::vector<std::unique_ptr<Phone>> conns;
    for (int i = 0; i < phones; ++i) conns.push_back(std::make_unique<Phone>(server.port, PhoneAddress(i)));
    double cpu0 = server.CpuMs();
    double secs = AtOnce(phones, per, [&](int i, Tally& t) {
        LoadPage(*conns[static_cast<std::size_t>(i)], t, &sids[static_cast<std::size_t>(i)], true);
    });
    Print("page load, all at once", per, secs, server.CpuMs() - cpu0);

    // 2. The floor: the same engine answering a fixed 4 KB body, as many requests as taps.
    cpu0 = server.CpuMs();
    secs = AtOnce(phones, per, [&](int i, Tally& t) {
        Phone& p = *conns[static_cast<std::size_t>(i)];
        for (int n = 0; n < taps; ++n) {
            if (!p.Connected() && !p.Connect()) {
                ++t.failures;
                continue;
            }
            const auto a = Clock::now();
            auto r = p.Get("/favicon.ico");
            if (!r || r->status != 200 || r->body.size() != 4096) {
                ++t.failures;
                p.Close();
                continue;
            }
            t.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
            t.wire += r->wireBytes;
        }
    });
    double floorCpu = server.CpuMs() - cpu0;
    std::size_t floorN = 0;
    for (auto& t : per) floorN += t.ms.size();
    Print("floor: fixed 4 KB body", per, secs, floorCpu);
    const double floorPerEvent = floorN ? floorCpu * 1000 / static_cast<double>(floorN) : 0;

    // 3. Taps: every phone posts events on its kept connection.
    cpu0 = server.CpuMs();
    secs = AtOnce(phones, per, [&](int i, Tally& t) {
        Phone& p = *conns[static_cast<std::size_t>(i)];
        const std::string& sid = sids[static_cast<std::size_t>(i)];
        if (sid.empty()) return;
        for (int n = 1; n <= taps; ++n) {
            auto fields = Values();
            fields.insert(fields.begin(), {{"_s", sid}, {"_n", std::to_string(n)},
                                           {"_c", "pBody-FrameLogin-UnimButtonEntrar"}, {"_e", "click"}, {"_a", ""}});
            if (!p.Connected() && !p.Connect()) {
                ++t.failures;
                continue;
            }
            const auto a = Clock::now();
            auto r = p.Post("/event", FormOf(fields));
            if (!r || r->status != 200) {
                ++t.failures;
                p.Close();
                continue;
            }
            t.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
            t.wire += r->wireBytes;
        }
    });
    Print("tap (event round trip)", per, secs, server.CpuMs() - cpu0, floorPerEvent);
    std::printf("%-36s %ld KiB\n", "  server resident", server.RssKiB());
    conns.clear();

    // 4. 500 connections from one address that send their headers a byte a second; meanwhile a phone
    //    of another address loads the page (no assets) twenty times, against twenty loads before.
    std::vector<Tally> quiet(1), loaded(1);
    {
        Phone p(server.port, "127.0.0.2");
        for (int n = 0; n < 20; ++n) LoadPage(p, quiet[0], nullptr, false);
    }
    constexpr int slowCount = 500;
    std::vector<std::unique_ptr<Phone>> slow;
    int slowConnected = 0;
    for (int i = 0; i < slowCount; ++i) {
        slow.push_back(std::make_unique<Phone>(server.port, "127.0.0.3"));
        if (slow.back()->Connect()) ++slowConnected;
    }
    std::atomic<bool> stop{false};
    std::thread dribble([&] {
        const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n";
        for (std::size_t k = 0; k < head.size() && !stop; ++k) {
            for (auto& s : slow)
                if (s->Connected()) send(s->Fd(), &head[k], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int w = 0; w < 20 && !stop; ++w) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        Phone p(server.port, "127.0.0.2");
        const auto t0 = Clock::now();
        for (int n = 0; n < 20 && Clock::now() - t0 < std::chrono::seconds(60); ++n) LoadPage(p, loaded[0], nullptr, false);
    }
    std::vector<double> q = quiet[0].ms, l = loaded[0].ms;
    std::printf("%-36s %d of %d connected; page load p50 %.2f ms -> %.2f ms, max %.2f ms (%zu loads), failed %d\n",
                "500 slow connections, one address", slowConnected, slowCount, Pct(q, 0.5), Pct(l, 0.5),
                l.empty() ? 0.0 : Pct(l, 1.0), l.size(), loaded[0].failures);
    // 5. SIGTERM with the slow connections still open.
    StopServer(server);
    stop = true;
    dribble.join();
    slow.clear();
    unlink(iconPath);
}

}  // namespace

int main(int argc, char** argv) {
    const int phones = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const int taps = argc > 2 ? std::max(1, std::atoi(argv[2])) : 50;
    signal(SIGPIPE, SIG_IGN);
    rlimit files{8192, 8192};
    setrlimit(RLIMIT_NOFILE, &files);
    std::printf("web layer benchmark\n");
    InProcess(200, 4, 25);
    OverHttp(phones, taps);
    return 0;
}

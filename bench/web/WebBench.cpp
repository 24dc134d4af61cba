// Figures of the web layer: events per second and latency percentiles, in process and over loopback
// HTTP with many sessions at once, and the memory of a session. Prints numbers; never fails.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/web/ServerModule.h"

namespace {

using Clock = std::chrono::steady_clock;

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

void Report(const char* what, std::vector<double>& micros, double seconds) {
    std::sort(micros.begin(), micros.end());
    auto pct = [&](double p) { return micros.empty() ? 0.0 : micros[static_cast<std::size_t>(p * (micros.size() - 1))]; };
    std::printf("%-34s %8zu events %10.0f events/s   p50 %7.0f us  p95 %7.0f us  p99 %7.0f us\n", what, micros.size(),
                micros.size() / seconds, pct(0.50), pct(0.95), pct(0.99));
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
    std::printf("%-34s %8d sessions %8.1f KiB each (resident, with their event threads)\n", "memory", sessions,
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
                    lat[static_cast<std::size_t>(t)].push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
                }
        });
    for (auto& th : pool) th.join();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<double> merged;
    for (auto& v : lat) merged.insert(merged.end(), v.begin(), v.end());
    Report("in process (sync sessions)", merged, secs);
}

void OverHttp(int sessions, int eventsPerSession) {
    web::ServerModule server(0);
    server.BindAddress = "127.0.0.1";
    server.Threads = sessions + 8;
    server.RegisterMainModuleClass<BenchModule>();
    server.RegisterMainFormClass<BenchForm>();
    const int port = server.Start();
    std::vector<std::vector<double>> lat(static_cast<std::size_t>(sessions));
    std::atomic<int> failures{0};
    const auto t0 = Clock::now();
    std::vector<std::thread> phones;
    for (int s = 0; s < sessions; ++s)
        phones.emplace_back([&, s] {
            httplib::Client cli("127.0.0.1", port);
            cli.set_keep_alive(true);
            cli.set_tcp_nodelay(true);  // as browsers do
            auto page = cli.Get("/");
            std::smatch m;
            if (!page || !std::regex_search(page->body, m, std::regex("data-session=\"([0-9a-f]{32})\""))) {
                ++failures;
                return;
            }
            const std::string sid = m[1];
            for (int n = 1; n <= eventsPerSession; ++n) {
                httplib::Params p{{"_s", sid}, {"_n", std::to_string(n)}, {"_c", "pBody-FrameLogin-UnimButtonEntrar"}, {"_e", "click"}};
                for (auto& [k, v] : Values()) p.emplace(k, v);
                const auto a = Clock::now();
                auto r = cli.Post("/event", p);
                if (!r || r->status != 200) ++failures;
                lat[static_cast<std::size_t>(s)].push_back(std::chrono::duration<double, std::micro>(Clock::now() - a).count());
            }
        });
    for (auto& th : phones) th.join();
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::vector<double> merged;
    for (auto& v : lat) merged.insert(merged.end(), v.begin(), v.end());
    char what[64];
    std::snprintf(what, sizeof what, "HTTP, %d phones at once", sessions);
    Report(what, merged, secs);
    if (failures) std::printf("  (%d requests failed)\n", failures.load());
    server.Stop();
}

}  // namespace

int main() {
    std::printf("web layer benchmark\n");
    InProcess(200, 4, 25);
    OverHttp(50, 40);
    return 0;
}

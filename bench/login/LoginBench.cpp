// Login round trips of the ordering server over loopback HTTP, with many phones at once: each phone (its
// own address and waiter) opens the page (a new session: attachment and user list), logs in with a wrong
// password, taps OK on the message, and logs in with the right one. Then one phone guesses a PIN: how
// many of its tries reach the database, and how fast the others are refused. Prints events per second
// and latency percentiles; the client is a phone's browser (bench/web/PhoneClient.h).
//
//   login_bench [PHONES [ROUNDS]]      database: a fresh demo database on $FB_TEST_SERVER
//
// Bounded: at most PHONES x ROUNDS sessions, and no new round starts after 30 seconds.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/web/PhoneClient.h"
#include "ordering/ServerModule.h"
#include "platform/db/Connection.h"
#include "tests/support/TempDatabase.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Latencies in milliseconds, one list per kind of step. Each phone thread fills only its own
// Samples, so no locking is needed; they are merged after every thread has joined.
struct Samples {
    std::vector<double> pageLoad, wrongLogin, ok, login;
    void Merge(const Samples& o) {
        pageLoad.insert(pageLoad.end(), o.pageLoad.begin(), o.pageLoad.end());
        wrongLogin.insert(wrongLogin.end(), o.wrongLogin.begin(), o.wrongLogin.end());
        ok.insert(ok.end(), o.ok.begin(), o.ok.end());
        login.insert(login.end(), o.login.begin(), o.login.end());
    }
};

// Takes the vector by value, so sorting leaves the caller's samples untouched. The percentile
// index is p x (n - 1), truncated. With 10 samples, p90 and p99 both land on index 8 (from 8.1 and
// 8.91), so with few samples p99 can sit below max.
void Print(const char* what, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("  %-34s no samples\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    auto pct = [&](double p) { return ms[static_cast<std::size_t>(p * static_cast<double>(ms.size() - 1))]; };
    std::printf("  %-34s n=%-5zu p50 %7.2f ms  p90 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", what, ms.size(), pct(0.5),
                pct(0.9), pct(0.99), ms.back());
}

double Ms(Clock::time_point since) { return std::chrono::duration<double, std::milli>(Clock::now() - since).count(); }

// Returns the first capture group of the first match, or an empty string when nothing matches;
// callers treat empty as a failed step. The regex passed in must have a group.
std::string Find(const std::string& html, const std::regex& re) {
    std::smatch m;
    return std::regex_search(html, m, re) ? m[1].str() : std::string();
}

// Pads to three digits: phone 7 becomes "Garcom 007". The same name goes into the INSERT and into
// the option regex each phone searches for, so both must agree.
std::string Waiter(int phone) {
    char name[32];
    std::snprintf(name, sizeof name, "Garcom %03d", phone);
    return name;
}

// The fields of a form post (names and values of the bench need no escaping but the blank).
std::string FormOf(const std::vector<std::pair<std::string, std::string>>& fields) {
    // Pairs are joined with '&', and only blanks become '+'. For example,
    // {{"_c","_box"},{"_e","ok"}} gives "_c=_box&_e=ok".
    std::string out;
    for (const auto& [k, v] : fields) {
        if (!out.empty()) out += '&';
        std::string value = v;
        for (char& c : value)
            if (c == ' ') c = '+';
        out += k + "=" + value;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument makes atoi return 0, and max raises it to 1. Without arguments the
    // bench runs 32 phones for 3 rounds each.
    const int phones = argc > 1 ? std::max(1, std::atoi(argv[1])) : 32;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const auto budget = std::chrono::seconds(30);

    try {
        test_support::TempDatabase database(true, true);
        {
            // A waiter per phone, as in a shop.
            db::Connection connection;
            // Users get codes 1000 + p, each with the PIN '1234' that the right login sends later.
            // The connection lives only inside this block, before the server starts.
            test_support::PointAt(connection, database);
            connection.Open();
            for (int p = 0; p < phones; ++p)
                connection.ExecuteDirect("INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO, CODIGO_PERFIL, "
                                         "CLIENTE_PADRAO, CAIXA_PADRAO) VALUES (" + std::to_string(1000 + p) + ", '" +
                                         Waiter(p) + "', '1234', 1, 1, 1)");
        }
        // mkdtemp fills in the XXXXXX of the buffer in place and returns the folder's name, so the
        // pattern must be a writable string.
        std::string pattern = (fs::temp_directory_path() / "login-bench-XXXXXX").string();
        const fs::path folder = mkdtemp(pattern.data());
        for (const char* picture : {"fundo_mesquormobile.jpg", "fundo_brivantomobile.jpg"})
            fs::copy_file(fs::path(test_support::ProjectDir()) / "demo" / "ordering" / picture, folder / picture);
        std::ofstream(folder / "ConexaoFirebird.ini") << database.Location() << "\r\n";
        const fs::path previous = fs::current_path();
        // From here on, the working directory is the temporary folder holding the pictures and
        // ConexaoFirebird.ini, so WriteProgramPictures and the server run there. The previous
        // directory is restored before the folder is removed.
        fs::current_path(folder);
        WriteProgramPictures();

        const char* args[] = {"MesquorMobileWeb", "/port=0"};
        // With port 0 the system picks a free port; Start returns it, and every phone connects to
        // it. The thread count leaves eight threads beyond one per phone.
        TUniServerModule server(2, args);
        server.Port = 0;
        server.BindAddress = "127.0.0.1";
        server.Threads = phones + 8;
        const int port = server.Start();

        std::printf("login benchmark: %d phones at once, %d rounds each, over loopback HTTP\n", phones, rounds);
        const std::regex session("data-session=\"([0-9a-f]+)\"");
        const std::regex box("id=\"_box(\\d+)\"");
        // Indexed by phone number, so each thread writes only its own slot. failures and events
        // are shared by all threads, hence atomic.
        std::vector<Samples> samples(static_cast<std::size_t>(phones));
        std::atomic<int> failures{0}, events{0};
        const auto t0 = Clock::now();
        std::vector<std::thread> threads;
        for (int p = 0; p < phones; ++p)
            threads.emplace_back([&, p] {
                Samples& mine = samples[static_cast<std::size_t>(p)];
                bench::Phone phone(port, bench::PhoneAddress(p));
                const std::regex me("<option value=\"(\\d+)\"[^>]*>" + Waiter(p) + "</option>");
                // The 30-second budget is checked only when a round starts, so a round already
                // under way runs to its end.
                for (int r = 0; r < rounds && Clock::now() - t0 < budget; ++r) {
                    auto a = Clock::now();
                    // Any failed step counts one failure and returns, which ends this phone's
                    // remaining rounds.
                    if (!phone.Connected() && !phone.Connect()) { ++failures; return; }
                    auto page = phone.Get("/");
                    if (!page || page->status != 200) { ++failures; return; }
                    mine.pageLoad.push_back(Ms(a));
                    const std::string sid = Find(page->body, session), user = Find(page->body, me);
                    if (sid.empty() || user.empty()) { ++failures; return; }
                    // Event numbers start again for each new session; the pre-increment in post
                    // makes the first one "1".
                    int seq = 0;
                    // Appends the session id and the next event number, reconnects if the link was
                    // closed, and times only the POST itself. A reply other than 200 counts a
                    // failure, closes the connection so the next post reconnects, and yields an
                    // empty body.
                    auto post = [&](std::vector<std::pair<std::string, std::string>> fields, std::vector<double>& into) -> std::string {
                        fields.emplace_back("_s", sid);
                        fields.emplace_back("_n", std::to_string(++seq));
                        if (!phone.Connected() && !phone.Connect()) { ++failures; return {}; }
                        const auto start = Clock::now();
                        auto res = phone.Post("/event", FormOf(fields));
                        if (!res || res->status != 200) { ++failures; phone.Close(); return {}; }
                        into.push_back(Ms(start));
                        ++events;
                        return res->body;
                    };
                    const std::vector<std::pair<std::string, std::string>> entrar{
                        {"_c", "pBody-FrameLogin-UnimButtonEntrar"}, {"_e", "click"},
                        {"pBody-FrameLogin-EditNome_Usuario", user}};
                    auto wrong = entrar;
                    wrong.emplace_back("pBody-FrameLogin-EditSenha_Usuario", "errada");
                    const std::string refused = post(wrong, mine.wrongLogin);
                    const std::string number = Find(refused, box);
                    // The wrong password must come back as a message box carrying the refusal
                    // text; the box's number becomes the _a argument of the OK tap.
                    if (number.empty() || refused.find("Senha do Usuario n") == std::string::npos) { ++failures; return; }
                    post({{"_c", "_box"}, {"_e", "ok"}, {"_a", number}}, mine.ok);
                    auto right = entrar;
                    right.emplace_back("pBody-FrameLogin-EditSenha_Usuario", "1234");
                    std::string in = post(right, mine.login);
                    // A waiter without a sales configuration is told so before the tables.
                    for (int k = 0; k < 2 && in.find("Selecione a Mesa") == std::string::npos; ++k) {
                        const std::string n = Find(in, box);
                        if (n.empty()) break;
                        in = post({{"_c", "_box"}, {"_e", "ok"}, {"_a", n}}, mine.ok);
                    }
                    if (in.find("Selecione a Mesa") == std::string::npos) ++failures;
                    // Ends the session the way a reload does; the reply is not checked.
                    if (phone.Connected()) phone.Post("/leave", "_s=" + sid);  // as a reload leaves the page
                }
            });
        for (auto& t : threads) t.join();
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();

        Samples all;
        for (const auto& s : samples) all.Merge(s);
        // Sessions are counted by page loads, one per round that got its page. The rates divide by
        // the wall time from the first thread's start, thread start-up included.
        std::printf("  %zu sessions, %d events in %.2f s: %.0f events/s, %.1f sessions/s\n", all.pageLoad.size(),
                    events.load(), secs, events.load() / secs, static_cast<double>(all.pageLoad.size()) / secs);
        Print("page load (session start)", all.pageLoad);
        Print("wrong password (to message box)", all.wrongLogin);
        Print("OK on the message", all.ok);
        Print("login (to table selection)", all.login);
        if (failures) std::printf("  %d round trips failed\n", failures.load());

        // One phone guesses Ana's PIN: 30 tries, each on the page of one session.
        {
            // The guessing phone has an address of its own and a single session. Its PINs run from
            // "9000" to "9029".
            bench::Phone guesser(port, "127.2.0.1");
            int compared = 0, throttled = 0, other = 0;
            std::vector<double> refusedAtOnce;
            if (guesser.Connect()) {
                auto page = guesser.Get("/");
                const std::string sid = page ? Find(page->body, session) : std::string();
                const std::string ana = page ? Find(page->body, std::regex("<option value=\"(\\d+)\"[^>]*>Ana Souza</option>")) : "";
                int seq = 0;
                // The loop stops at the first reply other than 200. An empty session id, or a
                // failed connect, leaves all counters at zero.
                for (int guess = 0; guess < 30 && !sid.empty(); ++guess) {
                    char pin[16];
                    std::snprintf(pin, sizeof pin, "%04d", 9000 + guess);
                    const auto start = Clock::now();
                    auto res = guesser.Post("/event", FormOf({{"_s", sid}, {"_n", std::to_string(++seq)},
                                                              {"_c", "pBody-FrameLogin-UnimButtonEntrar"}, {"_e", "click"},
                                                              {"pBody-FrameLogin-EditNome_Usuario", ana},
                                                              {"pBody-FrameLogin-EditSenha_Usuario", pin}}));
                    const double ms = Ms(start);
                    if (!res || res->status != 200) break;
                    // Each reply is classed by its text: throttle message first, then the refusal
                    // that follows a database check, else "other". Only throttled replies have
                    // their latency kept.
                    if (res->body.find("Muitas tentativas") != std::string::npos) {
                        ++throttled;
                        refusedAtOnce.push_back(ms);
                    } else if (res->body.find("Senha do Usuario n") != std::string::npos) {
                        ++compared;
                    } else {
                        ++other;
                    }
                    const std::string n = Find(res->body, box);
                    // Dismisses the message box so that the next click reaches the login frame.
                    if (!n.empty())
                        guesser.Post("/event", FormOf({{"_s", sid}, {"_n", std::to_string(++seq)}, {"_c", "_box"},
                                                       {"_e", "ok"}, {"_a", n}}));
                }
            }
            std::printf("  PIN guessing, 30 tries from one phone: %d compared with the database, %d refused by the "
                        "throttle, %d other\n", compared, throttled, other);
            Print("refused by the throttle", refusedAtOnce);
        }

        server.Stop();
        // Leaves the folder before removing it; the error_code overload keeps a failed removal
        // from throwing.
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(folder, ec);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "login benchmark: %s\n", e.what());
        return 1;
    }
}

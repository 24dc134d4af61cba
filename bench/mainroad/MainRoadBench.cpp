// The waiter's main road over loopback HTTP, many phones at once, each phone a browser: it sends a
// phone browser's headers (Accept-Encoding "gzip, deflate, br, zstd" among them) and takes the replies
// as they come, compressed or not. Each phone loads the page, logs in, picks its own table, opens the
// menu and enters items: two category taps (a category with subcategories, then one with products), a
// product, and the confirmation of the item, which brings the categories back.
//
// Per tap kind it prints the latency percentiles and, beside them, a floor measured in the same run:
// the same post sent again, which the server answers with the stored reply of the first without running
// anything (the same route, the same reply and its compression, no handler, no database). Failed round
// trips (no answer, an error status, or not the expected screen) and stalls (an answer after more than
// a second) are counted apart; failed ones are left out of the figures. Beside each tap kind: the mean
// size of its replies.
//
//   mainroad_bench [PHONES [ROUNDS [ITEMS]]]   database: a fresh demo database on $FB_TEST_SERVER
//
// Bounded: at most PHONES x ROUNDS tables of ITEMS items each, and no new round starts after 30 seconds.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <httplib.h>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ordering/ServerModule.h"
#include "tests/support/TempDatabase.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto StallAfter = std::chrono::seconds(1);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    std::vector<double> taps, floor;
    int failed = 0, stalls = 0;
    std::size_t bytes = 0;   // of the replies, as the page receives them (decompressed)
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
    void Print() {
        for (const auto& kind : kinds_) {
            Figures& f = all_[kind];
            std::printf("  %-26s %s  %5zu KB\n", kind.c_str(), Percentiles(f.taps).c_str(),
                        f.taps.empty() ? 0 : f.bytes / f.taps.size() / 1024);
            std::printf("  %-26s %s\n", "  floor (reply again)", Percentiles(f.floor).c_str());
            if (f.failed || f.stalls) std::printf("  %-26s %d failed, %d stalled (> 1 s)\n", "", f.failed, f.stalls);
        }
    }

private:
    static std::string Percentiles(std::vector<double> ms) {
        if (ms.empty()) return "no samples";
        std::sort(ms.begin(), ms.end());
        auto pct = [&](double p) { return ms[static_cast<std::size_t>(p * static_cast<double>(ms.size() - 1))]; };
        char line[160];
        std::snprintf(line, sizeof line, "n=%-5zu p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms", ms.size(), pct(0.5), pct(0.99),
                      ms.back());
        return line;
    }

    std::vector<std::string> kinds_;
    std::map<std::string, Figures> all_;
    std::mutex mutex_;
};

std::string Find(const std::string& html, const std::regex& re) {
    std::smatch m;
    return std::regex_search(html, m, re) ? m[1].str() : std::string();
}

// The lines of the list with this page id, in order.
std::vector<std::string> ListLines(const std::string& html, const std::string& id) {
    std::vector<std::string> lines;
    const auto start = html.find("id=\"" + id + "\"");
    if (start == std::string::npos) return lines;
    const auto end = html.find("</ul>", start);
    static const std::regex li("<li[^>]*>([^<]*)</li>");
    for (std::sregex_iterator it(html.begin() + static_cast<std::ptrdiff_t>(start),
                                 html.begin() + static_cast<std::ptrdiff_t>(end == std::string::npos ? html.size() : end), li),
         stop;
         it != stop; ++it)
        lines.push_back((*it)[1].str());
    return lines;
}

// The index of the first line that starts with prefix, as the list's tap argument; empty when none.
std::string LineStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].rfind(prefix, 0) == 0) return std::to_string(i);
    return {};
}

const char* const CategoryList = "pBody-FrameListaCategorias-UnimListCategorias";
const char* const ProductList = "pBody-FrameListaProdutos-UnimListProdutos";

// One phone: its own connection, session and sequence of taps.
class Phone {
public:
    Phone(int port, std::map<std::string, Figures>& figures) : cli_("127.0.0.1", port), figures_(figures) {
        cli_.set_keep_alive(true);
        cli_.set_tcp_nodelay(true);
        cli_.set_read_timeout(60, 0);
        cli_.set_default_headers({
            {"User-Agent", "Mozilla/5.0 (Linux; Android 13; Pixel 7) AppleWebKit/537.36 (KHTML, like Gecko) "
                           "Chrome/120.0.0.0 Mobile Safari/537.36"},
            {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
            {"Accept-Encoding", "gzip, deflate, br, zstd"},
            {"Accept-Language", "pt-BR,pt;q=0.9"},
        });
    }

    // Loads the page: a new session. False when it failed.
    bool Open(const std::string& kind) {
        const auto start = Clock::now();
        auto page = cli_.Get("/");
        const auto took = Clock::now() - start;
        static const std::regex session("data-session=\"([0-9a-f]+)\"");
        if (!page || page->status != 200 || (sid_ = Find(page->body, session)).empty()) {
            ++figures_[kind].failed;
            return false;
        }
        Record(kind, took);
        figures_[kind].bytes += page->body.size();
        html_ = page->body;
        seq_ = 0;
        return true;
    }

    // Posts one tap, measures it and then its floor; true when the reply holds `expect` (a page id).
    bool Tap(const std::string& kind, httplib::Params params, const std::string& expect) {
        params.emplace("_s", sid_);
        params.emplace("_n", std::to_string(++seq_));
        const auto start = Clock::now();
        auto res = cli_.Post("/event", params);
        const auto took = Clock::now() - start;
        if (!res || res->status != 200 || res->body.find("id=\"" + expect + "\"") == std::string::npos) {
            ++figures_[kind].failed;
            return false;
        }
        Record(kind, took);
        figures_[kind].bytes += res->body.size();
        html_ = res->body;
        // The floor: the same post again, answered from the stored reply.
        const auto again = Clock::now();
        auto repeat = cli_.Post("/event", params);
        if (repeat && repeat->status == 200) figures_[kind].floor.push_back(Ms(Clock::now() - again));
        return true;
    }

    const std::string& Html() const { return html_; }

private:
    void Record(const std::string& kind, Clock::duration took) {
        figures_[kind].taps.push_back(Ms(took));
        if (took > StallAfter) ++figures_[kind].stalls;
    }

    httplib::Client cli_;
    std::map<std::string, Figures>& figures_;
    std::string sid_, html_;
    int seq_ = 0;
};

// The demo's tables and tabs, one per phone.
std::string TableCode(int phone) {
    const int n = phone % 40;
    return std::to_string(n < 30 ? n + 1 : 101 + (n - 30));
}

}  // namespace

int main(int argc, char** argv) {
    const int phones = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 40) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int items = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
    const auto budget = std::chrono::seconds(30);

    try {
        test_support::TempDatabase database(true, true);
        std::string pattern = (fs::temp_directory_path() / "mainroad-bench-XXXXXX").string();
        const fs::path folder = mkdtemp(pattern.data());
        for (const char* picture : {"fundo_mesquormobile.jpg", "fundo_brivantomobile.jpg"})
            fs::copy_file(fs::path(test_support::ProjectDir()) / "demo" / "ordering" / picture, folder / picture);
        std::ofstream(folder / "ConexaoFirebird.ini") << database.Location() << "\r\n";
        const fs::path previous = fs::current_path();
        fs::current_path(folder);
        WriteProgramPictures();

        const char* args[] = {"MesquorMobileWeb", "/port=0"};
        TUniServerModule server(2, args);
        server.Port = 0;
        server.BindAddress = "127.0.0.1";
        server.Threads = phones + 8;
        const int port = server.Start();

#ifdef NDEBUG
        const char* build = "release build";
#else
        const char* build = "NOT a release build: figures are not representative";
#endif
        std::printf("main-road benchmark (%s): %d phones at once, %d tables each, %d items per table, over loopback "
                    "HTTP with a phone browser's headers\n",
                    build, phones, rounds, items);

        Results results({"page load (session start)", "login", "table", "menu tile", "category", "product",
                         "confirm item"});
        const std::regex ana("<option value=\"(\\d+)\"[^>]*>Ana Souza</option>");
        std::atomic<int> tables{0}, entered{0};
        const auto t0 = Clock::now();
        std::vector<std::thread> threads;
        for (int p = 0; p < phones; ++p)
            threads.emplace_back([&, p] {
                std::map<std::string, Figures> mine;
                Phone phone(port, mine);
                for (int r = 0; r < rounds && Clock::now() - t0 < budget; ++r) {
                    if (!phone.Open("page load (session start)")) break;
                    const std::string user = Find(phone.Html(), ana);
                    if (!phone.Tap("login",
                                   {{"_c", "pBody-FrameLogin-UnimButtonEntrar"}, {"_e", "click"},
                                    {"pBody-FrameLogin-EditNome_Usuario", user}, {"pBody-FrameLogin-EditSenha_Usuario", "1234"}},
                                   "pBody-FrameSelecionaMesa"))
                        break;
                    if (!phone.Tap("table",
                                   {{"_c", "pBody-FrameSelecionaMesa-UnimBitBtnConfirmaMesa"}, {"_e", "click"},
                                    {"pBody-FrameSelecionaMesa-EditCodigo_Mesa", TableCode(p)}},
                                   "pBody-FrameOpcoesMesa"))
                        break;
                    if (!phone.Tap("menu tile", {{"_c", "pBody-FrameOpcoesMesa-pHeader-UnimLabelCardapio"}, {"_e", "click"}},
                                   CategoryList))
                        break;
                    ++tables;
                    for (int i = 0; i < items; ++i) {
                        // Bebidas, then Sucos (its products), then one of the juices.
                        const std::string bebidas = LineStarting(ListLines(phone.Html(), CategoryList), "1 - ");
                        if (!phone.Tap("category", {{"_c", CategoryList}, {"_e", "item"}, {"_a", bebidas}}, CategoryList)) break;
                        const std::string sucos = LineStarting(ListLines(phone.Html(), CategoryList), "12 - ");
                        if (!phone.Tap("category", {{"_c", CategoryList}, {"_e", "item"}, {"_a", sucos}}, ProductList)) break;
                        const auto products = ListLines(phone.Html(), ProductList);
                        if (products.empty()) break;
                        const std::string product = std::to_string((p + i) % static_cast<int>(products.size()));
                        if (!phone.Tap("product", {{"_c", ProductList}, {"_e", "item"}, {"_a", product}},
                                       "pBody-FrameLancarProduto-UnimButtonConfirma"))
                            break;
                        if (!phone.Tap("confirm item",
                                       {{"_c", "pBody-FrameLancarProduto-UnimButtonConfirma"}, {"_e", "click"},
                                        {"pBody-FrameLancarProduto-EditQuantidade", "1"}},
                                       CategoryList))
                            break;
                        ++entered;
                    }
                }
                results.Merge(mine);
            });
        for (auto& t : threads) t.join();
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();

        std::printf("  %d tables and %d items entered in %.2f s\n", tables.load(), entered.load(), secs);
        results.Print();

        server.Stop();
        fs::current_path(previous);
        std::error_code ec;
        fs::remove_all(folder, ec);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "main-road benchmark: %s\n", e.what());
        return 1;
    }
}

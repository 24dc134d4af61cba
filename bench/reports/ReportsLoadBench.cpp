// Managers at once on the reports server: the reports program (release build) in a child process on a
// database with a month of 10,000 orders, and MANAGERS phones over loopback HTTP, each a phone's browser with
// an address of its own (bench/web/PhoneClient.h). Each loads the page, logs in, and ROUNDS times opens
// "Vendas por Período", runs the month's report ("Consultar") and goes back. Between taps a manager's pause
// (THINK_MS, random from half to one and a half of it).
//
// Printed: reports and taps per second, p50/p95/p99 per kind of tap beside its floor (bench/web/LoadRun.h),
// failures, stalls, the server's CPU time per report and per tap, its resident memory per live session
// beside the idle server's, and what stays resident once the managers have left (their sessions ended); every
// report must show the month's 10,000 rows and the same total.
//
//   reports_load_bench [MANAGERS [ROUNDS [THINK_MS]]]   database: a fresh one on $FB_TEST_SERVER
#include <algorithm>
#include <cstdlib>
#include <latch>
#include <memory>
#include <random>
#include <set>

#include "bench/web/LoadRun.h"
#include "platform/db/Connection.h"
#include "tests/support/TempDatabase.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

constexpr int Orders = 10000;

const std::string Result = "UnimLabelTotal_Pedido";

// The number of body rows of the page's grid, and the text of its total.
std::pair<int, std::string> Grid(const std::string& html) {
    int rows = 0;
    const auto body = html.find("<tbody");
    if (body != std::string::npos)
        for (auto p = html.find("<tr", body); p != std::string::npos; p = html.find("<tr", p + 3)) ++rows;
    static const std::regex total("id=\"[^\"]*UnimLabelTotal_Pedido\"[^>]*>([^<]*)<");
    return {rows, Find(html, total)};
}

}  // namespace

int main(int argc, char** argv) {
    const int managers = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 200) : 20;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int thinkMs = argc > 3 ? std::max(0, std::atoi(argv[3])) : 500;
    try {
        test_support::TempDatabase database(true, false);
        {
            db::Connection c;
            test_support::PointAt(c, database);
            c.Open();
            c.ExecuteDirect("INSERT INTO EMPRESA (CODIGO_EMPRESA, FANTASIA_EMPRESA) VALUES (1, 'Bench')");
            c.ExecuteDirect("INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (1, 'Gerente', 'x')");
            c.ExecuteDirect("INSERT INTO CAIXA (CODIGO_EMPRESA, CODIGO_CAIXA, NOME_CAIXA) VALUES (1, 1, 'CAIXA 1')");
            c.ExecuteDirect(
                "EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN "
                "WHILE (i <= 50) DO BEGIN INSERT INTO CLIENTE (CODIGO_CLIENTE, NOME_CLIENTE) VALUES (:i, 'CLIENTE ' || :i); i = i + 1; END "
                "i = 1; WHILE (i <= " + std::to_string(Orders) + ") DO BEGIN "
                "INSERT INTO PEDIDO (CODIGO_EMPRESA, CODIGO_PEDIDO, DATA_PEDIDO, STATUS_PEDIDO, CODIGO_CLIENTE, NOME_CLIENTE, VALOR_PEDIDO) "
                "VALUES (1, :i, DATEADD(MOD(:i * 7, 43200) MINUTE TO TIMESTAMP '2021-03-01 00:00:00'), 'F', MOD(:i, 50) + 1, "
                "'CLIENTE ' || (MOD(:i, 50) + 1), (MOD(:i * 37, 20000) + 100) / 100.0); i = i + 1; END END");
        }
        std::string pattern = (fs::temp_directory_path() / "reports-load-XXXXXX").string();
        const fs::path folder = mkdtemp(pattern.data());
        std::ofstream(folder / "ConexaoFirebird.ini") << database.Location() << "\r\n";

        ServerProcess server(REPORTS_PROGRAM, folder);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const long idleRss = server.RssKb();
        std::printf("reports under load: %s in a child process, release build, %d managers at once over loopback HTTP, "
                    "%d month reports each (%d orders), a pause of %d ms (+-50%%) between taps; idle server %ld KB "
                    "resident\n",
                    fs::path(REPORTS_PROGRAM).filename().c_str(), managers, rounds, Orders, thinkMs, idleRss);

        Results results({"page load", "login", "report tile", "Consultar", "back"});
        std::vector<std::map<std::string, Figures>> figures(static_cast<std::size_t>(managers));
        std::vector<std::unique_ptr<PhoneSession>> phones;
        for (int m = 0; m < managers; ++m)
            phones.push_back(std::make_unique<PhoneSession>(server.Port(), m, figures[static_cast<std::size_t>(m)]));
        std::mutex seenMutex;
        std::set<std::pair<int, std::string>> seen;  // the grids' row counts and totals
        const long rssBefore = server.RssKb();
        const double cpuBefore = server.CpuMs();
        std::latch start(managers + 1);
        std::vector<std::thread> threads;
        for (int m = 0; m < managers; ++m)
            threads.emplace_back([&, m] {
                std::mt19937 rng(static_cast<unsigned>(m) * 104729u + 3u);
                std::uniform_int_distribution<int> pause(thinkMs / 2, thinkMs * 3 / 2);
                auto think = [&] {
                    if (thinkMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
                };
                PhoneSession& phone = *phones[static_cast<std::size_t>(m)];
                start.arrive_and_wait();
                static const std::regex gerente("<option value=\"(\\d+)\"[^>]*>Gerente</option>");
                if (!phone.Open("page load")) return;
                think();
                if (!phone.Tap("login",
                               {{"_c", "UnimPanelPrincipal-FrameLogin-UnimButtonEntrar"}, {"_e", "click"},
                                {"UnimPanelPrincipal-FrameLogin-EditNome_Usuario", Find(phone.Html(), gerente)},
                                {"UnimPanelPrincipal-FrameLogin-EditSenha_Usuario", "x"}},
                               "UnimPanelPrincipal-FrameOpcoes"))
                    return;
                for (int r = 0; r < rounds; ++r) {
                    think();
                    if (!phone.Tap("report tile",
                                   {{"_c", "UnimPanelPrincipal-FrameOpcoes-UnimPanelVendas-UnimImageVendasPorPeriodo"}, {"_e", "click"}},
                                   "UnimPanelPrincipal-FrameVendaPorPeriodo"))
                        return;
                    think();
                    if (!phone.Tap("Consultar",
                                   {{"_c", "UnimPanelPrincipal-FrameVendaPorPeriodo-UnimBitBtnConsultarVendas"}, {"_e", "click"},
                                    {"UnimPanelPrincipal-FrameVendaPorPeriodo-EditDataInicial", "2021-03-01"},
                                    {"UnimPanelPrincipal-FrameVendaPorPeriodo-EditDataFinal", "2021-03-31"},
                                    {"UnimPanelPrincipal-FrameVendaPorPeriodo-EditCodigo_Cliente", "0"}},
                                   Result))
                        return;
                    {
                        std::lock_guard lock(seenMutex);
                        seen.insert(Grid(phone.Html()));
                    }
                    think();
                    if (!phone.Tap("back",
                                   {{"_c", "UnimPanelPrincipal-FrameResultadoVendaPorPeriodo-UnimPanel3-UnimButtonGravarPedido"},
                                    {"_e", "click"}},
                                   "UnimPanelPrincipal-FrameOpcoes"))
                        return;
                }
            });
        start.arrive_and_wait();
        const auto t0 = Clock::now();
        for (auto& t : threads) t.join();
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = server.CpuMs() - cpuBefore;
        const long rssLive = server.RssKb();
        for (auto& f : figures) results.Merge(f);
        for (auto& phone : phones) phone->Leave();
        // Each "/leave" ends its session before it is answered; what the sessions held should go back.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const long rssLeft = server.RssKb();

        const auto taps = results.Taps([](const std::string&) { return true; });
        const auto reports = results.Taps([](const std::string& k) { return k == "Consultar"; });
        const auto [failed, stalls] = results.FailedAndStalls();
        std::printf("%zu reports in %.1f s (%.1f reports/s, %.0f taps/s); failed %d, stalled %d\n", reports.size(), secs,
                    static_cast<double>(reports.size()) / secs, static_cast<double>(taps.size()) / secs, failed, stalls);
        results.Print();
        std::printf("  server CPU: %.1f ms per report, %.2f ms per tap (%.0f ms for %zu taps and %zu requests in all, "
                    "floors included)\n",
                    reports.empty() ? 0.0 : cpu / static_cast<double>(reports.size()),
                    taps.empty() ? 0.0 : cpu / static_cast<double>(taps.size()), cpu, taps.size(), results.Requests());
        std::printf("  server memory: %+.0f KB resident per live session (%ld KB before, %ld KB with %d sessions; floor: "
                    "the idle server, %ld KB)\n",
                    static_cast<double>(rssLive - rssBefore) / managers, rssBefore, rssLive, managers, idleRss);
        std::printf("  after the managers left: %ld KB resident (%+.0f KB per session ended, against the server "
                    "before them)\n",
                    rssLeft, static_cast<double>(rssLeft - rssBefore) / managers);
        for (const auto& [rows, total] : seen)
            std::printf("  reports showed %d rows (of %d orders), total \"%s\"\n", rows, Orders, total.c_str());
        server.Stop();
        std::error_code ec;
        fs::remove_all(folder, ec);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "reports load benchmark: %s\n", e.what());
        return 1;
    }
}

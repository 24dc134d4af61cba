// The waiters' main road under load: the ordering server program (release build) in a child process on a
// fresh demo database and the run's private cupsd, and N phones at once over loopback HTTP, each a phone's
// browser with an address of its own (bench/web/PhoneClient.h). Each phone loads the page, logs in, picks a
// table of its own, enters items from the menu (Bebidas, Sucos, a juice, its confirmation), goes back to the
// table's options through the side menu, taps "Enviar" and the OK of its message, picks the table again
// and opens "Consumo", which must list exactly its items. Between taps a waiter's pause (THINK_MS, random
// from half to one and a half of it).
//
// Printed per run: taps per second, p50/p95/p99 per kind of tap beside its floor (bench/web/LoadRun.h),
// failures, stalls, the server's CPU time per tap (from /proc; the floors' repeated posts are requests too
// and are counted in), its resident memory per live session beside the idle server's. Afterwards every
// table must hold one order with its items and a day's ticket number of its own (every product of the
// benchmark's menu asks for one) in the database, and the
// spooler must hold each item exactly once on the tickets of that table.
//
//   mainroad_bench [THINK_MS [PHONES...]]   database: a fresh demo database on $FB_TEST_SERVER; printers: $CUPS_SERVER
//
// Bounded: a fixed number of phones and taps per run, replies time out after 20 s.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <latch>
#include <memory>
#include <random>
#include <set>

#include "PrintTestSupport.h"
#include "bench/web/LoadRun.h"
#include "common/funcoes.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "tests/support/TempDatabase.h"

namespace fs = std::filesystem;
using namespace bench;

namespace {

const char* const CategoryList = "pBody-FrameListaCategorias-UnimListCategorias";
const char* const ProductList = "pBody-FrameListaProdutos-UnimListProdutos";
const char* const ConsumptionList = "pBody-FrameConsultaConsumo-UnimListProdutos";
const std::string Options = "id=\"pBody-FrameOpcoesMesa\"";
const std::string Sent = "Pedido Enviado com Sucesso!";

// The lines of the list with this page id, in order.
std::vector<std::string> ListLines(const std::string& html, const std::string& id) {
    std::vector<std::string> lines;
    const auto start = html.find("id=\"" + id + "\"");
    if (start == std::string::npos) return lines;
    const auto end = html.find("</ul>", start);
    static const std::regex li("<li[^>]*>(?:<div[^>]*>)?([^<]*)<");  // a line that acts on a tap holds a button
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

// A product line "7 - Suco de Laranja 400ml - VALOR: 9.00" as the ticket names it: "Suco de Laranja 400ml".
std::string ProductName(const std::string& line) {
    const auto dash = line.find(" - ");
    const std::string rest = dash == std::string::npos ? line : line.substr(dash + 3);
    return rest.substr(0, rest.rfind(" - VALOR:"));
}

struct Road {
    std::string table;
    std::vector<std::string> products;  // names of the items entered, in order
    bool sent = false;
};

// One phone's main road; returns what it entered and whether "Enviar" was answered.
void Walk(PhoneSession& phone, Road& road, int phoneIndex, int items, int thinkMs, std::mt19937& rng) {
    std::uniform_int_distribution<int> pause(thinkMs / 2, thinkMs * 3 / 2);
    auto think = [&] {
        if (thinkMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
    };
    static const std::regex ana("<option value=\"(\\d+)\"[^>]*>Ana Souza</option>");
    if (!phone.Open("page load")) return;
    think();
    if (!phone.Tap("login",
                   {{"_c", "pBody-FrameLogin-UnimButtonEntrar"}, {"_e", "click"},
                    {"pBody-FrameLogin-EditNome_Usuario", Find(phone.Html(), ana)}, {"pBody-FrameLogin-EditSenha_Usuario", "1234"}},
                   "id=\"pBody-FrameSelecionaMesa\""))
        return;
    const Form table = {{"_c", "pBody-FrameSelecionaMesa-UnimBitBtnConfirmaMesa"}, {"_e", "click"},
                        {"pBody-FrameSelecionaMesa-EditCodigo_Mesa", road.table}};
    think();
    if (!phone.Tap("table", table, Options)) return;
    think();
    if (!phone.Tap("menu tile", {{"_c", "pBody-FrameOpcoesMesa-pHeader-UnimLabelCardapio"}, {"_e", "click"}}, CategoryList))
        return;
    for (int i = 0; i < items; ++i) {
        think();
        const std::string bebidas = LineStarting(ListLines(phone.Html(), CategoryList), "1 - ");
        if (!phone.Tap("category", {{"_c", CategoryList}, {"_e", "item"}, {"_a", bebidas}}, CategoryList)) return;
        think();
        const std::string sucos = LineStarting(ListLines(phone.Html(), CategoryList), "12 - ");
        if (!phone.Tap("category", {{"_c", CategoryList}, {"_e", "item"}, {"_a", sucos}}, ProductList)) return;
        const auto products = ListLines(phone.Html(), ProductList);
        if (products.empty()) return;
        const std::size_t product = static_cast<std::size_t>(phoneIndex + i) % products.size();
        think();
        if (!phone.Tap("product", {{"_c", ProductList}, {"_e", "item"}, {"_a", std::to_string(product)}},
                       "pBody-FrameLancarProduto-UnimButtonConfirma"))
            return;
        think();
        if (!phone.Tap("confirm item",
                       {{"_c", "pBody-FrameLancarProduto-UnimButtonConfirma"}, {"_e", "click"},
                        {"pBody-FrameLancarProduto-EditQuantidade", "1"}},
                       CategoryList))
            return;
        road.products.push_back(ProductName(products[product]));
    }
    think();
    if (!phone.Tap("menu icon", {{"_c", "pHeader-UnimImageMenu"}, {"_e", "click"}}, "id=\"UnimMenu1\"")) return;
    think();
    if (!phone.Tap("menu item", {{"_c", "UnimMenu1"}, {"_e", "menu"}, {"_a", "0"}}, Options)) return;
    think();
    if (!phone.Tap("Enviar", {{"_c", "pBody-FrameOpcoesMesa-UnimContainerPanel3-UnimLabel2"}, {"_e", "click"}}, Sent)) return;
    road.sent = true;
    static const std::regex box("id=\"_box(\\d+)\"");
    think();
    if (!phone.Tap("message OK", {{"_c", "_box"}, {"_e", "ok"}, {"_a", Find(phone.Html(), box)}},
                   "id=\"pBody-FrameSelecionaMesa\""))
        return;
    think();
    if (!phone.Tap("table", table, Options)) return;
    think();
    if (!phone.Tap("Consumo", {{"_c", "pBody-FrameOpcoesMesa-UnimContainerPanel5-UnimLabel5"}, {"_e", "click"}},
                   "id=\"pBody-FrameConsultaConsumo\""))
        return;
    if (ListLines(phone.Html(), ConsumptionList).size() != road.products.size())
        std::printf("  table %s: \"Consumo\" lists %zu lines for %zu items\n", road.table.c_str(),
                    ListLines(phone.Html(), ConsumptionList).size(), road.products.size());
}

struct RunPlan {
    int phones, items;
};

// One SELECT's rows as text, column by column.
std::vector<std::vector<std::string>> Rows(db::Connection& c, const std::string& sql, int columns) {
    db::ClientDataSet q(c, "CDSBench");
    q.CommandText = sql;
    q.Open();
    std::vector<std::vector<std::string>> rows;
    for (q.First(); !q.Eof(); q.Next()) {
        std::vector<std::string> row;
        for (int i = 0; i < columns; ++i) row.push_back(q.Fields(i).AsString());
        rows.push_back(std::move(row));
    }
    return rows;
}

// Every order, item and ticket number in the database exactly once, for the roads that were sent.
void CheckDatabase(db::Connection& c, const std::vector<Road>& roads) {
    std::set<std::string> ours;
    for (const auto& road : roads) ours.insert(road.table);
    std::map<std::string, int> orders, items, tickets;
    int ticketed = 0;
    for (const auto& r : Rows(c, "SELECT CODIGO_MESA, SENHA_PEDIDO FROM PEDIDO", 2)) {
        ++orders[r[0]];
        if (ours.count(r[0]) && !r[1].empty() && r[1] != "0") ++ticketed, ++tickets[r[1]];
    }
    for (const auto& r : Rows(c, "SELECT CODIGO_MESA FROM PEDIDO_PRODUTO", 1)) ++items[r[0]];
    int sent = 0, badOrders = 0, badItems = 0;
    std::size_t expectedItems = 0;
    for (const auto& road : roads) {
        if (!road.sent) continue;
        ++sent;
        expectedItems += road.products.size();
        if (orders[road.table] != 1) ++badOrders;
        if (items[road.table] != static_cast<int>(road.products.size())) ++badItems;
    }
    int doubled = 0;
    for (const auto& [t, n] : tickets) doubled += n > 1;
    std::printf("database: %d orders sent, %zu items; tables without exactly one order: %d, with other items than "
                "entered: %d; day's ticket numbers given: %d, held twice: %d\n",
                sent, expectedItems, badOrders, badItems, ticketed, doubled);
}

// Every item entered on the tickets of its table, exactly once, across the jobs of the bench's queues.
void CheckSpool(const std::vector<std::string>& queues, const std::vector<Road>& roads) {
    std::map<std::string, std::string> byTable;  // table -> the text of all its tickets
    int jobs = 0, unreadable = 0, lines = 0;
    static const std::regex mesa("(?:Mesa|MESA|Comanda|COMANDA)[^0-9\\n]*([0-9]+)");
    for (const auto& queue : queues)
        for (int id : print_test::JobsOf(queue)) {
            ++jobs;
            std::string text;
            try {
                text = print_test::PdfText(print_test::SpooledDocument(id));
            } catch (const std::exception&) {
                ++unreadable;
                continue;
            }
            for (char ch : text) lines += ch == '\n';
            byTable[Find(text, mesa)] += text;
        }
    int missing = 0, doubled = 0, items = 0;
    for (const auto& road : roads) {
        if (!road.sent) continue;
        const std::string& text = byTable[road.table];
        std::map<std::string, int> expected;
        for (const auto& p : road.products) ++expected[p];
        for (const auto& [name, n] : expected) {
            items += n;
            int found = 0;
            for (auto pos = text.find(name); pos != std::string::npos; pos = text.find(name, pos + name.size())) ++found;
            if (found < n) missing += n - found;
            if (found > n) doubled += found - n;
        }
    }
    std::printf("spool: %d jobs, %d lines of text (pdftotext), %d unreadable; of %d items sent: %d missing on their "
                "table's tickets, %d printed more than once\n",
                jobs, lines, unreadable, items, missing, doubled);
}

}  // namespace

int main(int argc, char** argv) {
    const int thinkMs = argc > 1 ? std::max(0, std::atoi(argv[1])) : 200;
    std::vector<RunPlan> plans = {{10, 3}, {50, 3}, {200, 3}, {20, 20}};
    // Further arguments choose runs by their number of phones (e.g. "200"), in the order given.
    if (argc > 2) {
        std::vector<RunPlan> chosen;
        for (int a = 2; a < argc; ++a)
            for (const auto& p : plans)
                if (p.phones == std::atoi(argv[a])) chosen.push_back(p);
        plans = std::move(chosen);
    }
    try {
        const bool spooler = std::getenv("CUPS_SERVER") && std::getenv("CUPS_DIR");
        test_support::TempDatabase database(true, true);
        db::Connection c;
        test_support::PointAt(c, database);
        c.Open();
        // A table of its own for every phone of every run.
        int tablesNeeded = 0;
        for (const auto& p : plans) tablesNeeded += p.phones;
        c.StartTransaction();
        for (int t = 1; t <= tablesNeeded; ++t)
            c.ExecuteDirect("INSERT INTO MESA (IDMESA, CODIGO_EMPRESA, CODIGO_MESA, NOME_MESA, CODIGO_PEDIDO, SITUACAO_MESA) "
                            "VALUES (" + std::to_string(1000 + t) + ", 1, '" + std::to_string(1000 + t) + "', 'MESA " +
                            std::to_string(1000 + t) + "', 0, 'L')");
        // Every product asks for the day's ticket number: every order takes one from the day's counter.
        c.ExecuteDirect("UPDATE PRODUTO SET SENHA_PRODUTO = 'S'");
        c.Commit();
        // The production printers become queues of this run's own, so that their jobs can be counted.
        std::vector<std::string> queues;
        if (spooler) {
            for (const auto& r : Rows(c, "SELECT CODIGO_IMPRESSORA, CAMINHO_IMPRESSORA FROM IMPRESSORA", 2)) {
                const std::string queue = print_test::Unique("LOAD_" + std::string(r[1].substr(0, 8)));
                print_test::AddPdfQueue(queue, r[1] + " " + queue);
                c.ExecuteDirect("UPDATE IMPRESSORA SET CAMINHO_IMPRESSORA = " + QuotedStr(r[1] + " " + queue) +
                                " WHERE CODIGO_IMPRESSORA = " + r[0]);
                queues.push_back(queue);
            }
        } else {
            std::printf("mainroad_bench: no private cupsd (CUPS_SERVER/CUPS_DIR): \"Enviar\" fails to print\n");
        }

        std::string pattern = (fs::temp_directory_path() / "mainroad-bench-XXXXXX").string();
        const fs::path folder = mkdtemp(pattern.data());
        for (const char* picture : {"fundo_mesquormobile.jpg", "fundo_brivantomobile.jpg"})
            fs::copy_file(fs::path(test_support::ProjectDir()) / "demo" / "ordering" / picture, folder / picture);
        std::ofstream(folder / "ConexaoFirebird.ini") << database.Location() << "\r\n";

        ServerProcess server(ORDERING_PROGRAM, folder);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const long idleRss = server.RssKb();
        std::printf("main road under load: %s in a child process, release build, over loopback HTTP, phones with "
                    "their own addresses and a phone browser's headers; a waiter's pause of %d ms (+-50%%) between "
                    "taps; idle server %ld KB resident\n",
                    fs::path(ORDERING_PROGRAM).filename().c_str(), thinkMs, idleRss);

        // The floor of a tap that reads the database: one small SELECT through the data layer, as a screen's
        // dataset opens it (on a shared attachment where it is prepared already: execute and fetch).
        {
            std::vector<double> ms;
            db::ClientDataSet q(c, "CDSFloor");
            q.CommandText = "SELECT CODIGO_MESA FROM MESA WHERE IDMESA = 1001";
            for (int i = 0; i < 200; ++i) {
                const auto t = Clock::now();
                q.Open();
                q.Close();
                ms.push_back(Ms(Clock::now() - t));
            }
            std::printf("  %-24s %s\n", "floor: one SELECT", Results::Percentiles(ms).c_str());
        }

        std::vector<Road> allRoads;
        int nextTable = 1001;
        for (const auto& plan : plans) {
            Results results({"page load", "login", "table", "menu tile", "category", "product", "confirm item",
                             "menu icon", "menu item", "Enviar", "message OK", "Consumo"});
            std::vector<Road> roads(static_cast<std::size_t>(plan.phones));
            std::vector<std::map<std::string, Figures>> figures(roads.size());
            std::vector<std::unique_ptr<PhoneSession>> phones;
            for (int p = 0; p < plan.phones; ++p) {
                roads[static_cast<std::size_t>(p)].table = std::to_string(nextTable++);
                phones.push_back(std::make_unique<PhoneSession>(server.Port(), p, figures[static_cast<std::size_t>(p)]));
            }
            const long rssBefore = server.RssKb();
            const double cpuBefore = server.CpuMs();
            std::latch start(plan.phones + 1);
            std::vector<std::thread> threads;
            for (int p = 0; p < plan.phones; ++p)
                threads.emplace_back([&, p] {
                    std::mt19937 rng(static_cast<unsigned>(p) * 7919u + 1u);
                    start.arrive_and_wait();
                    Walk(*phones[static_cast<std::size_t>(p)], roads[static_cast<std::size_t>(p)], p, plan.items, thinkMs, rng);
                });
            start.arrive_and_wait();
            const auto t0 = Clock::now();
            for (auto& t : threads) t.join();
            const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
            const double cpu = server.CpuMs() - cpuBefore;
            const long rssLive = server.RssKb();
            for (auto& f : figures) results.Merge(f);
            for (auto& phone : phones) phone->Leave();

            const auto notEnviar = [](const std::string& k) { return k != "Enviar" && k != "page load"; };
            const auto taps = results.Taps([](const std::string&) { return true; });
            const auto [failed, stalls] = results.FailedAndStalls();
            const int sent = static_cast<int>(std::count_if(roads.begin(), roads.end(), [](const Road& r) { return r.sent; }));
            std::printf("\n%d phones, %d items each: %d of %d sent in %.1f s; %.0f taps/s; failed %d, stalled %d\n",
                        plan.phones, plan.items, sent, plan.phones, secs, static_cast<double>(taps.size()) / secs, failed,
                        stalls);
            results.Print();
            std::printf("  %-24s %s\n", "all taps but Enviar", Results::Percentiles(results.Taps(notEnviar)).c_str());
            std::printf("  server CPU: %.2f ms per tap (%.0f ms for %zu taps and %zu requests in all, floors included)\n",
                        taps.empty() ? 0.0 : cpu / static_cast<double>(taps.size()), cpu, taps.size(), results.Requests());
            std::printf("  server memory: %+.0f KB resident per live session (%ld KB before, %ld KB with %d sessions; "
                        "floor: the idle server, %ld KB)\n",
                        static_cast<double>(rssLive - rssBefore) / plan.phones, rssBefore, rssLive, plan.phones, idleRss);
            allRoads.insert(allRoads.end(), roads.begin(), roads.end());
        }
        std::printf("\n");
        server.Stop();
        CheckDatabase(c, allRoads);
        if (spooler) CheckSpool(queues, allRoads);

        std::error_code ec;
        fs::remove_all(folder, ec);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "main-road benchmark: %s\n", e.what());
        return 1;
    }
}

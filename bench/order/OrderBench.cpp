// "Enviar" of a table's order, measured at the order frame (no HTTP): the recording's transaction, the
// production ticket rendered and handed to the spooler, the working set emptied. Prints figures; never fails.
//
//   order_bench        database: a fresh one on $FB_TEST_SERVER; spooler: $CUPS_SERVER when set
//
// Beside each figure, floors measured in the same run: the same recording with items that print nothing
// (commit only), and a bare one-row update committed on its own (one database round trip with a commit).
// Latency: orders of 1, 10, 20 and 50 items, each on a table without an order. Waiters sending at once: 5 and
// 20 sessions, each on its own connection and tables, that tap "Enviar" on an order of 20 items at the same
// moment, round after round. Throughput: 20 sessions sending orders of 5 items for 5 seconds without pause.
// History: orders of 10 items on a queue of their own, first with no jobs behind it, then with 1000 finished
// jobs in its history (a long day's tickets; the test run's spooler keeps every job), and the ratio of the two.
// Failures and stalls (over 1 s) are counted apart from the latencies.
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PrintTestSupport.h"
#include "common/funcoes.h"
#include "ordering/MainModule.h"
#include "ordering/UFrameGravaPedido.h"
#include "platform/db/ClientDataSet.h"
#include "platform/report/Printers.h"
#include "tests/support/TempDatabase.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int Tables = 150;   // a large restaurant; a table is freed after each sending, as the cash desk does
constexpr auto Stall = std::chrono::seconds(1);

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    std::vector<double> ms;
    int failures = 0, stalls = 0;
    double P50() {
        std::sort(ms.begin(), ms.end());
        return ms.empty() ? 0 : ms[(ms.size() - 1) / 2];
    }
    void Print(const char* what) {
        std::sort(ms.begin(), ms.end());
        if (ms.empty()) {
            std::printf("  %-42s no samples (failures %d)\n", what, failures);
            return;
        }
        auto pct = [&](double p) { return ms[static_cast<std::size_t>(p * static_cast<double>(ms.size() - 1))]; };
        std::printf("  %-42s n=%-4zu p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms  failures %d  stalls %d\n", what,
                    ms.size(), pct(0.5), pct(0.99), ms.back(), failures, stalls);
    }
};

struct Session {
    std::unique_ptr<TUniMainModule> module;
    std::unique_ptr<TUniFrameGravaPedido> frame;
    explicit Session(const test_support::TempDatabase& fdb) {
        module = std::make_unique<TUniMainModule>();
        test_support::PointAt(module->SQLConectionFirebird, fdb);
        module->SQLConectionFirebird.Open();
        module->SisCodigo_Empresa = 1;
        module->SisCaixa_Padrao = 1;
        module->ConfigVenda_ClientePadrao = 1;
        module->ConfigVenda_VendedorPadrao = 3;
        frame = std::make_unique<TUniFrameGravaPedido>(*module);
    }

    // Table selection and item entry, then the timed "Enviar". print false: items that never print.
    void Prepare(int table, int items, bool print) {
        TUniFrameGravaPedido& f = *frame;
        f.CDSProduto_Grid.EmptyDataSet();
        f.CDSDetalhesProduto.EmptyDataSet();
        module->SisCodigo_Mesa = std::to_string(table);
        module->SisID_Mesa = table;
        module->SisCodigo_Pedido = 0;
        f.CarregarPedidoMesa();
        for (int i = 1; i <= items; ++i) {
            const int produto = 10 + i % 4;
            f.CDSProduto_Grid.Append();
            f.CDSProduto_Grid.FieldByName("Item").SetAsInteger(i);
            f.CDSProduto_Grid.FieldByName("Codigo_Produto").SetAsInteger(produto);
            f.CDSProduto_Grid.FieldByName("Referencia_Produto").SetAsString("R" + std::to_string(produto));
            f.CDSProduto_Grid.FieldByName("Nome_Produto").SetAsString("Feijoada Média " + std::to_string(i));
            f.CDSProduto_Grid.FieldByName("Unidade_Produto").SetAsString("UN");
            f.CDSProduto_Grid.FieldByName("Qtdade_Produto").SetAsFloat(2);
            f.CDSProduto_Grid.FieldByName("Valor_Unitario").SetAsString("35,9");
            f.CDSProduto_Grid.FieldByName("ValorTotal_Item").SetAsString("71,8");
            f.CDSProduto_Grid.FieldByName("CODIGO_IMPRESSORA").SetAsInteger(1);
            f.CDSProduto_Grid.FieldByName("HORA_PEDIDOPRODUTO").SetAsString("20:15:00");
            f.CDSProduto_Grid.FieldByName("OBS_PEDIDOPRODUTO").SetAsString(i % 3 ? "" : "bem passada");
            f.CDSProduto_Grid.FieldByName("IMPRIME_PEDIDOPRODUTO").SetAsString(print ? "S" : "");
            f.CDSProduto_Grid.Post();
            if (i % 2) {
                f.CDSDetalhesProduto.Append();
                f.CDSDetalhesProduto.FieldByName("CODIGO_DETALHE").SetAsInteger(1);
                f.CDSDetalhesProduto.FieldByName("VALOR_DETALHE").SetAsString("0");
                f.CDSDetalhesProduto.FieldByName("ITEM").SetAsInteger(i);
                f.CDSDetalhesProduto.FieldByName("CODIGO_PRODUTO").SetAsInteger(produto);
                f.CDSDetalhesProduto.Post();
            }
        }
    }

    void Send(Figures& fig) {
        const int table = module->SisID_Mesa;
        const auto t0 = Clock::now();
        try {
            frame->Totalizar();
            frame->GravarPedido("A");
            const auto d = Clock::now() - t0;
            if (d > Stall) ++fig.stalls;
            fig.ms.push_back(Ms(d));
        } catch (const std::exception& e) {
            if (fig.failures++ == 0) std::printf("  (first failure: %s)\n", e.what());
        }
        Free(table);
    }

    // The account paid at the cash desk: the table is free for a new order (not timed).
    void Free(int table) {
        module->SQLConectionFirebird.ExecuteDirect("UPDATE MESA SET CODIGO_PEDIDO = 0, SITUACAO_MESA = 'L' WHERE IDMESA = " +
                                                   std::to_string(table));
    }
};

void Shop(db::Connection& c, const std::string& printerName) {
    auto sql = [&](const std::string& s) { c.ExecuteDirect(s); };
    sql("INSERT INTO CLIENTE (CODIGO_CLIENTE, NOME_CLIENTE) VALUES (1, 'Consumidor Final')");
    sql("INSERT INTO VENDEDOR (CODIGO_VENDEDOR, NOME_VENDEDOR) VALUES (3, 'Ana Souza')");
    sql("INSERT INTO ESTADO (COD_ESTADO, SGL_ESTADO, NOM_ESTADO) VALUES (35, 'SP', 'São Paulo')");
    sql("INSERT INTO CIDADE (COD_CIDADE, NOM_CIDADE, COD_ESTADO) VALUES (1, 'Campinas', 35)");
    sql("INSERT INTO EMPRESA (CODIGO_EMPRESA, RAZAO_EMPRESA, COD_CIDADE) VALUES (1, 'Cantina', 1)");
    sql("INSERT INTO CAIXA (CODIGO_EMPRESA, CODIGO_CAIXA, NOME_CAIXA, TIPOIMPRESSAO_COZINHA) VALUES (1, 1, 'Caixa 1', 'M')");
    sql("INSERT INTO IMPRESSORA (CODIGO_IMPRESSORA, CAMINHO_IMPRESSORA) VALUES (1, " + QuotedStr(printerName) + ")");
    for (int p = 10; p <= 13; ++p)
        sql("INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO, REFERENCIA_PRODUTO, UNIDADE_PRODUTO, CODIGO_IMPRESSORA, "
            "SENHA_PRODUTO) VALUES (" + std::to_string(p) + ", 'Produto " + std::to_string(p) + "', 'R', 'UN', 1, 'S')");
    sql("INSERT INTO PRODUTO_DETALHE (CODIGO_PRODUTO, CODIGO_DETALHE, DESCRICAO_DETALHE) SELECT CODIGO_PRODUTO, 1, "
        "'Sem cebola' FROM PRODUTO");
    c.StartTransaction();
    for (int t = 1; t <= Tables; ++t)
        sql("INSERT INTO MESA (IDMESA, CODIGO_EMPRESA, CODIGO_MESA, NOME_MESA, CODIGO_PEDIDO, SITUACAO_MESA) VALUES (" +
            std::to_string(t) + ", 1, '" + std::to_string(t) + "', 'Mesa " + std::to_string(t) + "', 0, 'L')");
    c.Commit();
}

// Waits until the queue has no job left to print (at most two minutes).
void WaitIdle(const std::string& queue) {
    for (int i = 0; i < 1200; ++i) {
        if (print_test::Shell("lpstat -o " + queue + " | wc -l").find_first_not_of("0\n") == std::string::npos) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// "Enviar" of 10 items on a queue of its own, with no history and then with 1000 finished jobs behind it.
// The queue is made before the process's first print (the process reads its list of printers once); the
// shop's kitchen printer (`kitchen`) is named again at the end.
template <class NextTable>
void History(Session& s, NextTable& nextTable, const std::string& queue, const std::string& kitchen) {
    constexpr int Rounds = 40, Items = 10, Kept = 1000;
    const std::string printerName = "Historico " + queue;
    db::Connection& c = s.module->SQLConectionFirebird;
    auto name = [&](const std::string& printer) {
        c.ExecuteDirect("UPDATE IMPRESSORA SET CAMINHO_IMPRESSORA = " + QuotedStr(printer) + " WHERE CODIGO_IMPRESSORA = 1");
    };
    name(printerName);
    auto measure = [&](Figures& withPrint, Figures& commitOnly) {
        for (int r = 0; r < Rounds; ++r) {
            s.Prepare(nextTable(), Items, true);
            s.Send(withPrint);
            s.Prepare(nextTable(), Items, false);
            s.Send(commitOnly);
        }
    };
    Figures none, noneFloor, kept, keptFloor;
    measure(none, noneFloor);
    const std::string pdf = print_test::TinyPdf("historico");
    const auto start = Clock::now();
    for (int i = 0; i < Kept; ++i)
        report::Printers::Process().Submit(printerName, "pedido 9/" + std::to_string(i), pdf);
    WaitIdle(queue);
    const double filled = std::chrono::duration<double>(Clock::now() - start).count();
    measure(kept, keptFloor);
    std::printf("Enviar of %d items as the queue's history grows (%d finished jobs added in %.1f s):\n", Items, Kept,
                filled);
    none.Print("Enviar, no history");
    noneFloor.Print("floor: same recording, nothing to print");
    kept.Print("Enviar, 1000 finished jobs kept");
    keptFloor.Print("floor: same recording, nothing to print");
    std::printf("  ratio p50 with 1000 jobs / p50 with none: %.2f (goal: within 1.25)\n",
                none.P50() > 0 ? kept.P50() / none.P50() : 0.0);
    name(kitchen);
}

int Run() {
    const bool spooler = std::getenv("CUPS_SERVER") && std::getenv("CUPS_DIR");
    std::string printerName = "Cozinha";
    const std::string history = print_test::Unique("BENCH_HISTORICO");
    if (spooler) {
        const std::string queue = print_test::Unique("BENCH_COZINHA");
        printerName = "Cozinha " + queue;
        print_test::AddPdfQueue(queue, printerName);
        print_test::AddPdfQueue(history, "Historico " + history);
    } else {
        std::printf("order_bench: no private cupsd (CUPS_SERVER/CUPS_DIR): tickets are not printed; only the "
                    "commit-only figures mean anything\n");
    }
    test_support::TempDatabase fdb(true, false);
    Session s(fdb);
    Shop(s.module->SQLConectionFirebird, printerName);

    int table = 0;
    auto nextTable = [&] { return table++ % Tables + 1; };
    std::printf("Enviar latency, one session (frame level, release build expected):\n");
    for (int items : {1, 10, 20, 50}) {
        const int rounds = items >= 50 ? 30 : 60;
        Figures withPrint, commitOnly, bare;
        for (int r = 0; r < rounds; ++r) {
            s.Prepare(nextTable(), items, true);
            s.Send(withPrint);
            s.Prepare(nextTable(), items, false);
            s.Send(commitOnly);
            const auto t0 = Clock::now();
            s.module->SQLConectionFirebird.ExecuteDirect("UPDATE MESA SET SITUACAO_MESA = 'L' WHERE IDMESA = " +
                                                         std::to_string(table % Tables + 1));
            bare.ms.push_back(Ms(Clock::now() - t0));
        }
        std::printf(" %d item%s:\n", items, items == 1 ? "" : "s");
        withPrint.Print("Enviar (commit + ticket + spool)");
        commitOnly.Print("floor: same recording, nothing to print");
        bare.Print("floor: one-row update, own commit");
    }

    if (spooler) History(s, nextTable, history, printerName);

    // Waiters sending at the same moment: each round, every session enters its 20 items (not timed), then all
    // tap "Enviar" together.
    for (bool print : {true, false}) {
        for (int waiters : {5, 20}) {
            constexpr int Rounds = 12, Items = 20;
            std::vector<std::unique_ptr<Session>> sessions;
            for (int i = 0; i < waiters; ++i) sessions.push_back(std::make_unique<Session>(fdb));
            std::vector<Figures> figs(static_cast<std::size_t>(waiters));
            std::barrier together(waiters);
            const auto start = Clock::now();
            std::vector<std::thread> threads;
            for (int i = 0; i < waiters; ++i)
                threads.emplace_back([&, i] {
                    for (int round = 0; round < Rounds; ++round) {
                        sessions[static_cast<std::size_t>(i)]->Prepare((i + waiters * round) % (Tables - Tables % waiters) + 1,
                                                                       Items, print);
                        together.arrive_and_wait();
                        sessions[static_cast<std::size_t>(i)]->Send(figs[static_cast<std::size_t>(i)]);
                    }
                });
            for (auto& t : threads) t.join();
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            Figures all;
            for (auto& f : figs) {
                all.ms.insert(all.ms.end(), f.ms.begin(), f.ms.end());
                all.failures += f.failures;
                all.stalls += f.stalls;
            }
            std::printf("%d waiters tapping \"Enviar\" on %d items at the same moment, %d rounds (%.1f s), %s:\n",
                        waiters, Items, Rounds, seconds, print ? "with tickets" : "floor: nothing to print");
            all.Print("Enviar, all at once");
        }
    }

    // Throughput: 20 sessions at once, each on tables of its own.
    for (bool print : {true, false}) {
        constexpr int Sessions = 20;
        std::vector<std::unique_ptr<Session>> sessions;
        for (int i = 0; i < Sessions; ++i) sessions.push_back(std::make_unique<Session>(fdb));
        std::vector<Figures> figs(Sessions);
        const auto start = Clock::now(), end = start + std::chrono::seconds(5);
        std::vector<std::thread> threads;
        for (int i = 0; i < Sessions; ++i)
            threads.emplace_back([&, i] {
                // Tables of its own: i+1, i+21, i+41, ...
                for (int round = 0; Clock::now() < end; ++round) {
                    sessions[i]->Prepare((i + Sessions * round) % (Tables - Tables % Sessions) + 1, 5, print);
                    sessions[i]->Send(figs[i]);
                }
            });
        for (auto& t : threads) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        Figures all;
        for (auto& f : figs) {
            all.ms.insert(all.ms.end(), f.ms.begin(), f.ms.end());
            all.failures += f.failures;
            all.stalls += f.stalls;
        }
        std::printf("20 sessions sending orders of 5 items for 5 s, %s:\n  orders/s %.1f\n",
                    print ? "with tickets" : "floor: nothing to print", static_cast<double>(all.ms.size()) / seconds);
        all.Print("Enviar under load");
    }
    return 0;
}

}  // namespace

int main() {
    try {
        return Run();
    } catch (const std::exception& e) {
        std::printf("order_bench: did not complete: %s\n", e.what());
        return 0;
    }
}

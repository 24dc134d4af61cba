// The ordering server killed in the middle of "Enviar": once its journal holds the tickets, between two
// tickets, after all of them but before their items were marked, after the marks. The order stays recorded,
// and the next sending, by the server started again on the same journal, brings every item out exactly once
// where the spooler has the ticket (at least once where it has not), also when the waiter added another item
// meanwhile; its journal damaged or gone loses no item. Without a crash, every item waiting to be printed is
// printed, whatever the back office did to the order, and the spooler is asked about no earlier job.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "OrderFixture.h"
#include "PrintTestSupport.h"
#include "common/funcoes.h"
#include "ordering/ServerModule.h"
#include "platform/report/PrintJournal.h"
#include "platform/report/Printers.h"

extern char** environ;

namespace {

using print_test::JobsOf;

// A server process (order_sender) in the working folder `folder` that picks the table, enters a kitchen item
// ("CS0I1", product 10) and a bar item ("CS0I2", product 11) and sends them, stopped at `crashAt`. With more
// items, products 10, 11 and 15 (the kitchen's pudding) take turns: "CS0I<i>". Returns its exit status (128 +
// signal when killed), -1 when it did not end within 20 s.
int SendAndCrash(const std::string& folder, const std::string& location, int idMesa, const std::string& crashAt,
                 int items = 2) {
    std::vector<std::string> env{"MESQUOR_TEST_CRASH_AT=" + crashAt};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("MESQUOR_TEST_CRASH_AT=", 0) != 0) env.emplace_back(*e);
    std::vector<std::string> args{ORDER_SENDER, location, "C", std::to_string(idMesa) + ":" + std::to_string(items)};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class ServerCrash : public order_test::OrderTest {
protected:
    void SetUp() override {
        OrderTest::SetUp();
        for (int mesa = 30; mesa <= 39; ++mesa)
            Sql("INSERT INTO MESA (IDMESA, CODIGO_EMPRESA, CODIGO_MESA, NOME_MESA, CODIGO_PEDIDO, SITUACAO_MESA) VALUES (" +
                std::to_string(mesa) + ", 1, '" + std::to_string(mesa) + "', 'Mesa " + std::to_string(mesa) + "', 0, 'L')");
    }
    void TearDown() override {
        OrderTest::TearDown();
        restarted_.reset();
        std::error_code ec;
        for (const std::string& f : folders_) std::filesystem::remove_all(f, ec);
    }
    // A new working folder for a server process, removed at the end of the test.
    std::string Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mesquor-server-XXXXXX").string();
        folders_.emplace_back(mkdtemp(pattern.data()));
        return folders_.back();
    }
    static std::string JournalIn(const std::string& folder) { return folder + "/" + std::string(PrintJournalFile); }
    // The server started again in `folder` after its crash: the test's session uses the folder's journal.
    void Restart(const std::string& folder) {
        restarted_ = std::make_unique<report::PrintJournal>(JournalIn(folder));
        module->DiarioImpressao = restarted_.get();
    }

private:
    std::vector<std::string> folders_;
    std::unique_ptr<report::PrintJournal> restarted_;
};

// How many of the tickets name `item`.
std::size_t Naming(const std::vector<std::string>& tickets, const std::string& item) {
    return static_cast<std::size_t>(std::count_if(tickets.begin(), tickets.end(), [&](const std::string& t) {
        return t.find(item) != std::string::npos;
    }));
}

TEST_F(ServerCrash, AKillAtAnyStepOfTheSendingLeavesNothingUnprintedAndTheNextSendingPrintsNothingTwice) {
    const auto& p = tickets_test::TestPrinters();
    report::Printers& printers = report::Printers::Process();
    // The steps: the journal flushed (nothing handed over); the first ticket handed over (its id not yet in
    // the journal); every ticket handed over and its id written (nothing marked); the marks committed (the
    // records not yet closed).
    struct Case {
        const char* crashAt;
        const char* tickets;   // TIPOIMPRESSAO_COZINHA: one ticket per printer ('M') or per item
        std::size_t kitchenAtCrash, barAtCrash;
        const char* marksAtCrash;
        const char* another;   // a kitchen item that the waiter adds before sending again
        bool cancelled;        // the kitchen's job was cancelled in the spooler meanwhile
        std::size_t kitchenTickets;   // in all, the one at the crash included
    };
    const Case cases[] = {
        {"before-handover", "'M'", 0, 0, "SS", nullptr, false, 1},
        {"before-handover", "NULL", 0, 0, "SS", nullptr, false, 1},
        {"after-ticket-1", "'M'", 1, 0, "SS", nullptr, false, 1},
        {"after-ticket-1", "NULL", 1, 0, "SS", nullptr, false, 1},
        {"after-handover", "'M'", 1, 1, "SS", nullptr, false, 1},
        {"after-handover", "NULL", 1, 1, "SS", nullptr, false, 1},
        {"after-marks", "'M'", 1, 1, "NN", nullptr, false, 1},
        {"after-marks", "NULL", 1, 1, "NN", nullptr, false, 1},
        // The new ticket carries the new item alone, also one just like a dish of the crashed sending.
        {"after-handover", "'M'", 1, 1, "SS", "Pudim da Casa", false, 2},
        {"after-handover", "NULL", 1, 1, "SS", "Pudim da Casa", false, 2},
        {"after-ticket-1", "'M'", 1, 0, "SS", "Pudim da Casa", false, 2},
        {"after-handover", "'M'", 1, 1, "SS", "Feijoada Igual", false, 2},
        {"after-marks", "'M'", 1, 1, "NN", "Feijoada Igual", false, 2},
        // The spooler has no job for the kitchen's ticket any more: its item prints again.
        {"after-handover", "'M'", 1, 1, "SS", nullptr, true, 2},
    };
    int mesa = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.crashAt) + " " + c.tickets + (c.another ? std::string(" and ") + c.another : "") +
                     (c.cancelled ? ", the kitchen's job cancelled" : ""));
        TipoImpressao(c.tickets);
        const auto kitchen = JobsOf(p.kitchen).size(), bar = JobsOf(p.bar).size();

        const std::string folder = Folder();
        if (c.cancelled) print_test::Shell("cupsdisable " + p.kitchen);
        ASSERT_EQ(SendAndCrash(folder, fdb->Location(), mesa, c.crashAt), 137);
        if (c.cancelled) print_test::Shell("cancel -a " + p.kitchen + " && cupsenable " + p.kitchen);
        // Recorded; what the spooler took before the crash is there.
        const std::string pedido = Scalar("SELECT CODIGO_PEDIDO FROM MESA WHERE IDMESA = " + std::to_string(mesa));
        ASSERT_NE(pedido, "0");
        EXPECT_EQ(Marks(StrToInt(pedido)), c.marksAtCrash);
        EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + c.kitchenAtCrash);
        EXPECT_EQ(JobsOf(p.bar).size(), bar + c.barAtCrash);

        // The server starts again; the waiter picks the table (and adds an item) and sends: the spooler is
        // asked about the two tickets of the crashed sending and nothing else, each item is on one ticket
        // that came out (two where the spooler lost the first), and every item is marked.
        Restart(folder);
        const int asked = printers.JobLookups();
        PickTable(mesa);
        if (c.another && std::string(c.another) == "Pudim da Casa") AddItem(15, c.another, 1, "12");
        if (c.another && std::string(c.another) == "Feijoada Igual") {
            // The kitchen's dish of the crashed sending (CS0I1) again, entered in the same second.
            AddItem(10, c.another, 1, "45");
            frame->CDSProduto_Grid.Last();
            frame->CDSProduto_Grid.Edit();
            frame->CDSProduto_Grid.FieldByName("HORA_PEDIDOPRODUTO").SetAsString("19:00:01");
            frame->CDSProduto_Grid.Post();
        }
        frame->GravarPedido("A");
        EXPECT_EQ(printers.JobLookups() - asked, 2);
        EXPECT_EQ(Marks(StrToInt(pedido)), c.another ? "NNN" : "NN");
        const auto kitchenTickets = Tickets(p.kitchen, kitchen), barTickets = Tickets(p.bar, bar);
        EXPECT_EQ(barTickets.size(), 1u);
        EXPECT_EQ(Naming(barTickets, "CS0I2"), 1u);
        EXPECT_EQ(kitchenTickets.size(), c.kitchenTickets);
        EXPECT_EQ(Naming(kitchenTickets, "CS0I1"), c.cancelled ? 2u : 1u);
        if (c.another) {
            EXPECT_EQ(Naming(kitchenTickets, c.another), 1u);
        }

        // The records are settled: a sending after that asks the spooler nothing.
        const int settled = printers.JobLookups();
        PickTable(mesa);
        frame->GravarPedido("A");
        EXPECT_EQ(printers.JobLookups(), settled);
        ++mesa;
    }
}

// The journal of the crashed server damaged or gone: the server starts, the sending succeeds and nothing is
// lost; a ticket whose record cannot be read prints again, the others do not.
TEST_F(ServerCrash, ADamagedJournalStopsNeitherTheServerNorTheSendingAndLosesNoItem) {
    const auto& p = tickets_test::TestPrinters();
    TipoImpressao("'M'");
    // After the kill past the hand-over its lines are: the kitchen's record, the bar's, the kitchen's job id,
    // the bar's.
    auto edit = [](const std::string& path, const std::function<void(std::string&)>& change) {
        std::string text;
        {
            std::ifstream in(path, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        change(text);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    };
    auto startOfLine = [](const std::string& text, int line) {
        std::size_t at = 0;
        for (int i = 0; i < line; ++i) at = text.find('\n', at) + 1;
        return at;
    };
    struct Case {
        const char* what;
        std::function<void(const std::string& journal)> damage;
        std::size_t kitchenItem, barItem;   // tickets naming each item in all
    };
    const Case cases[] = {
        {"cut in the middle of its last line",
         [&](const std::string& j) { edit(j, [](std::string& t) { t.resize(t.size() - 6); }); }, 1, 1},
        {"cut in the middle of the bar's record",
         [&](const std::string& j) { edit(j, [&](std::string& t) { t.resize(startOfLine(t, 1) + 20); }); }, 1, 2},
        {"a byte of the kitchen's record changed",
         [&](const std::string& j) { edit(j, [&](std::string& t) { t[startOfLine(t, 0) + 30] ^= 1; }); }, 2, 1},
        {"bytes that are no entry after its end",
         [&](const std::string& j) { edit(j, [](std::string& t) { t += "0badc0de open 7\n\x01\xff"; }); }, 1, 1},
        {"removed", [](const std::string& j) { std::filesystem::remove(j); }, 2, 2},
        {"a folder in its place",
         [](const std::string& j) {
             std::filesystem::remove(j);
             std::filesystem::create_directory(j);
         },
         2, 2},
    };
    int mesa = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto kitchen = JobsOf(p.kitchen).size(), bar = JobsOf(p.bar).size();
        const std::string folder = Folder();
        ASSERT_EQ(SendAndCrash(folder, fdb->Location(), mesa, "after-handover"), 137);
        c.damage(JournalIn(folder));

        ASSERT_NO_THROW(Restart(folder));
        PickTable(mesa);
        ASSERT_NO_THROW(frame->GravarPedido("A"));
        EXPECT_EQ(Marks(StrToInt(Scalar("SELECT CODIGO_PEDIDO FROM MESA WHERE IDMESA = " + std::to_string(mesa)))),
                  "NN");
        EXPECT_EQ(Naming(Tickets(p.kitchen, kitchen), "CS0I1"), c.kitchenItem);
        EXPECT_EQ(Naming(Tickets(p.bar, bar), "CS0I2"), c.barItem);
        ++mesa;
    }
}

// Sixty items for one printer go out on one ticket, and after a kill past the hand-over the next sending, with
// one more item, prints that item alone.
TEST_F(ServerCrash, SixtyItemsForOnePrinterGoOutOnOneTicketAndAfterAKillNoItemPrintsTwice) {
    const auto& p = tickets_test::TestPrinters();
    TipoImpressao("'M'");
    Sql("UPDATE PRODUTO SET CODIGO_IMPRESSORA = 1 WHERE CODIGO_PRODUTO = 11");   // the juice from the kitchen too
    const auto kitchen = JobsOf(p.kitchen).size(), bar = JobsOf(p.bar).size();
    const std::string folder = Folder();
    ASSERT_EQ(SendAndCrash(folder, fdb->Location(), 20, "after-handover", 60), 137);
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + 1);
    EXPECT_EQ(JobsOf(p.bar).size(), bar);

    Restart(folder);
    PickTable(20);
    AddItem(15, "Pudim da Casa", 1, "12");
    frame->GravarPedido("A");
    EXPECT_EQ(Marks(StrToInt(Scalar("SELECT CODIGO_PEDIDO FROM MESA WHERE IDMESA = 20"))), std::string(61, 'N'));
    const auto tickets = Tickets(p.kitchen, kitchen);
    ASSERT_EQ(tickets.size(), 2u);
    for (int i = 1; i <= 60; ++i) {
        const std::string item = "CS0I" + std::to_string(i) + " ";   // "CS0I1 " is not "CS0I12"'s start
        EXPECT_EQ(Naming(tickets, item), 1u) << item;
    }
    EXPECT_EQ(Naming(tickets, "Pudim da Casa"), 1u);
    EXPECT_EQ(Naming({tickets[1]}, "CS0I"), 0u) << tickets[1];
}

// The back office changes the table's order between two sendings: it removes an item that was sent (a
// cancelled dish), and each recording numbers the items again from 1, so that a new item takes the number of
// one printed before; it adds an item like one printed before, without an entry time, or in place of one it
// removed; or it asks for a printed item again. Every item waiting to be printed is printed, once, whatever it
// looks like.
TEST_F(ServerCrash, AnItemIsPrintedOnceWhateverTheBackOfficeDidToTheOrdersOtherItems) {
    const auto& p = tickets_test::TestPrinters();
    // The waiter picks the table, enters a kitchen dish (at `hora`, when given, as item entry writes it: to
    // the second) and sends.
    auto send = [&](int mesa, const char* item, const char* hora = nullptr) {
        PickTable(mesa);
        if (item) AddItem(10, item, 1, "45");
        if (hora) {
            frame->CDSProduto_Grid.Last();
            frame->CDSProduto_Grid.Edit();
            frame->CDSProduto_Grid.FieldByName("HORA_PEDIDOPRODUTO").SetAsString(hora);
            frame->CDSProduto_Grid.Post();
        }
        frame->GravarPedido("A");
    };
    auto pedidoDa = [&](int mesa) {
        return StrToInt(Scalar("SELECT CODIGO_PEDIDO FROM MESA WHERE IDMESA = " + std::to_string(mesa)));
    };
    auto remove = [&](int mesa, int item) {
        const std::string pedido = std::to_string(pedidoDa(mesa));
        Sql("DELETE FROM PEDIDO_PRODUTODET WHERE CODIGO_PEDIDO = " + pedido + " AND PEDIDO_ITEM = " + std::to_string(item));
        Sql("DELETE FROM PEDIDO_PRODUTO WHERE CODIGO_PEDIDO = " + pedido + " AND PEDIDO_ITEM = " + std::to_string(item));
    };
    struct Case {
        const char* what;
        std::function<void(int mesa)> run;
        std::vector<std::string> printed;   // the dishes on the tickets, a dish asked twice named twice
        const char* marks;
    };
    const Case cases[] = {
        {"an item removed, the others renumbered",
         [&](int mesa) {
             send(mesa, "Feijoada Um");
             send(mesa, "Feijoada Dois");
             remove(mesa, 1);
             send(mesa, "Feijoada Tres");
         },
         {"Feijoada Um", "Feijoada Dois", "Feijoada Tres"}, "NN"},
        {"items alike added without an entry time",
         [&](int mesa) {
             send(mesa, "Feijoada Um");
             for (int item : {2, 3}) {
                 Item(pedidoDa(mesa), item, 10, "Feijoada do Balcao " + std::to_string(item), "1", "S");
                 send(mesa, nullptr);
             }
         },
         {"Feijoada Um", "Feijoada do Balcao 2", "Feijoada do Balcao 3"}, "NNN"},
        {"a dish sent again within the same second, the first one removed",
         [&](int mesa) {
             send(mesa, "Feijoada Um", "20:15:07");
             send(mesa, "Feijoada Dois", "20:15:07");
             remove(mesa, 1);
             send(mesa, "Feijoada Tres", "20:15:07");
         },
         {"Feijoada Um", "Feijoada Dois", "Feijoada Tres"}, "NN"},
        {"a printed item without an entry time removed, one alike added",
         [&](int mesa) {
             send(mesa, "Feijoada Um");
             Item(pedidoDa(mesa), 2, 10, "Feijoada do Balcao A", "1", "S");
             send(mesa, nullptr);
             remove(mesa, 2);
             Item(pedidoDa(mesa), 3, 10, "Feijoada do Balcao B", "1", "S");
             send(mesa, nullptr);
         },
         {"Feijoada Um", "Feijoada do Balcao A", "Feijoada do Balcao B"}, "NN"},
        {"a printed item asked for again",
         [&](int mesa) {
             send(mesa, "Feijoada Um");
             Sql("UPDATE PEDIDO_PRODUTO SET IMPRIME_PEDIDOPRODUTO = 'S' WHERE CODIGO_PEDIDO = " +
                 std::to_string(pedidoDa(mesa)));
             send(mesa, nullptr);
         },
         {"Feijoada Um", "Feijoada Um"}, "N"},
    };
    int mesa = 20;
    for (const Case& c : cases) {
        for (const char* tickets : {"'M'", "NULL"}) {
            SCOPED_TRACE(std::string(c.what) + " " + tickets);
            TipoImpressao(tickets);
            const auto kitchen = JobsOf(p.kitchen).size();
            c.run(mesa);
            EXPECT_EQ(Marks(pedidoDa(mesa)), c.marks);
            const auto out = Tickets(p.kitchen, kitchen);
            EXPECT_EQ(out.size(), c.printed.size());
            for (const std::string& item : c.printed) {
                const auto times = static_cast<std::size_t>(std::count(c.printed.begin(), c.printed.end(), item));
                EXPECT_EQ(Naming(out, item), times) << item;
            }
            ++mesa;
        }
    }
}

// A sending that finds nothing of its own left open asks the spooler about no earlier job, whatever the
// queues' history: it hands its tickets over and watches them, nothing more.
TEST_F(ServerCrash, ASendingWithNothingLeftOpenAsksTheSpoolerAboutNoEarlierJob) {
    const auto& p = tickets_test::TestPrinters();
    report::Printers& printers = report::Printers::Process();
    int mesa = 20;
    for (const char* tickets : {"'M'", "NULL"}) {
        SCOPED_TRACE(tickets);
        TipoImpressao(tickets);
        const auto kitchen = JobsOf(p.kitchen).size();
        const int asked = printers.JobLookups();
        PickTable(mesa);
        AddItem(10, "Feijoada Media", 1, "45");
        AddItem(11, "Suco de Laranja", 1, "8");
        frame->GravarPedido("A");
        PickTable(mesa);
        AddItem(15, "Pudim da Casa", 1, "12");
        frame->GravarPedido("A");
        EXPECT_EQ(printers.JobLookups(), asked);
        EXPECT_EQ(Marks(StrToInt(Scalar("SELECT CODIGO_PEDIDO FROM MESA WHERE IDMESA = " + std::to_string(mesa)))),
                  "NNN");
        EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + 2);
        ++mesa;
    }
}

}  // namespace

// The ordering server killed in the middle of "Enviar": before it handed the tickets to the spooler, between
// two tickets, after all of them but before their items were marked. The order stays recorded with its items
// to print, and the next sending brings every item out exactly once, also when the waiter added another item
// meanwhile or the back office removed one and the items were numbered again.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "OrderFixture.h"
#include "PrintTestSupport.h"
#include "common/funcoes.h"

extern char** environ;

namespace {

using print_test::JobsOf;

// A server process (order_sender) that picks the table, enters a kitchen item ("CS0I1", product 10) and a bar
// item ("CS0I2", product 11) and sends them, stopped at `crashAt`. With more items, products 10, 11 and 15
// (the kitchen's pudding) take turns: "CS0I<i>". Returns its exit status (128 + signal when
// killed), -1 when it did not end within 20 s.
int SendAndCrash(const std::string& location, int idMesa, const std::string& crashAt, int items = 2) {
    std::vector<std::string> env{"MESQUOR_TEST_CRASH_AT=" + crashAt};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("MESQUOR_TEST_CRASH_AT=", 0) != 0) env.emplace_back(*e);
    std::vector<std::string> args{ORDER_SENDER, location, "C", std::to_string(idMesa) + ":" + std::to_string(items)};
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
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

class ServerCrash : public order_test::OrderTest {};

// How many of the tickets name `item`.
std::size_t Naming(const std::vector<std::string>& tickets, const std::string& item) {
    return static_cast<std::size_t>(std::count_if(tickets.begin(), tickets.end(), [&](const std::string& t) {
        return t.find(item) != std::string::npos;
    }));
}

TEST_F(ServerCrash, AKillBeforeOrAfterTheHandOverLeavesTheItemsToPrintAndTheNextSendingPrintsEachTicketOnce) {
    const auto& p = tickets_test::TestPrinters();
    struct Case {
        const char* crashAt;
        const char* tickets;   // TIPOIMPRESSAO_COZINHA: one ticket per printer ('M') or per item
        std::size_t kitchenAtCrash, barAtCrash;
        bool another;          // the waiter adds a kitchen item before sending again
    };
    const Case cases[] = {
        {"before-handover", "'M'", 0, 0, false},
        {"after-ticket-1", "'M'", 1, 0, false},
        {"after-handover", "'M'", 1, 1, false},
        {"after-handover", "NULL", 1, 1, false},
        // The new ticket carries the new item alone: the spooler's jobs carry the others.
        {"after-handover", "'M'", 1, 1, true},
        {"after-handover", "NULL", 1, 1, true},
        {"after-ticket-1", "'M'", 1, 0, true},
    };
    int mesa = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.crashAt) + " " + c.tickets + (c.another ? " and another item" : ""));
        TipoImpressao(c.tickets);
        const auto kitchen = JobsOf(p.kitchen).size(), bar = JobsOf(p.bar).size();

        ASSERT_EQ(SendAndCrash(fdb->Location(), mesa, c.crashAt), 137);
        // Recorded, the items still to print; what the spooler took before the crash is there.
        const std::string pedido = Scalar("SELECT CODIGO_PEDIDO FROM MESA WHERE IDMESA = " + std::to_string(mesa));
        ASSERT_NE(pedido, "0");
        EXPECT_EQ(Marks(StrToInt(pedido)), "SS");
        EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + c.kitchenAtCrash);
        EXPECT_EQ(JobsOf(p.bar).size(), bar + c.barAtCrash);

        // The waiter picks the table again (and adds a pudding) and sends: each item on one ticket in all,
        // every item marked.
        PickTable(mesa);
        if (c.another) AddItem(15, "Pudim da Casa", 1, "12");
        frame->GravarPedido("A");
        EXPECT_EQ(Marks(StrToInt(pedido)), c.another ? "NNN" : "NN");
        const auto kitchenTickets = Tickets(p.kitchen, kitchen), barTickets = Tickets(p.bar, bar);
        EXPECT_EQ(barTickets.size(), 1u);
        EXPECT_EQ(Naming(barTickets, "CS0I2"), 1u);
        EXPECT_EQ(Naming(kitchenTickets, "CS0I1"), 1u);
        EXPECT_EQ(Naming(kitchenTickets, "Pudim da Casa"), c.another ? 1u : 0u);
        // Without a new item nothing more is printed; with one, its ticket alone (the kitchen's ticket at the
        // crash, if any, and the pudding's).
        EXPECT_EQ(kitchenTickets.size(), c.another ? c.kitchenAtCrash + 1 : 1u);
        ++mesa;
    }
}

// A kitchen ticket of many items goes out as several jobs, each name within the spooler's limit, and after a
// kill past the hand-over the next sending, with one more item, prints that item alone.
TEST_F(ServerCrash, ATicketOfManyItemsIsHandedOverInPartsAndAfterAKillPrintsNoItemTwice) {
    const auto& p = tickets_test::TestPrinters();
    TipoImpressao("'M'");
    const auto kitchen = JobsOf(p.kitchen).size(), bar = JobsOf(p.bar).size();
    ASSERT_EQ(SendAndCrash(fdb->Location(), 20, "after-handover", 60), 137);
    // 40 kitchen items: more than one name holds; 20 bar items: one.
    const auto parts = JobsOf(p.kitchen).size() - kitchen, barParts = JobsOf(p.bar).size() - bar;
    EXPECT_EQ(parts, 2u);
    EXPECT_EQ(barParts, 1u);

    PickTable(20);
    AddItem(15, "Pudim da Casa", 1, "12");
    frame->GravarPedido("A");
    EXPECT_EQ(Marks(StrToInt(Scalar("SELECT CODIGO_PEDIDO FROM MESA WHERE IDMESA = 20"))), std::string(61, 'N'));
    const auto kitchenTickets = Tickets(p.kitchen, kitchen), barTickets = Tickets(p.bar, bar);
    EXPECT_EQ(kitchenTickets.size(), parts + 1);
    EXPECT_EQ(barTickets.size(), barParts);
    for (int i = 1; i <= 60; ++i) {
        const std::string item = "CS0I" + std::to_string(i) + " ";   // "CS0I1 " is not "CS0I12"'s start
        EXPECT_EQ(Naming(i % 3 == 2 ? barTickets : kitchenTickets, item), 1u) << item;
    }
    EXPECT_EQ(Naming(kitchenTickets, "Pudim da Casa"), 1u);
}

// The back office changes the table's order between two sendings: it removes an item that was sent (a
// cancelled dish), and each recording numbers the items again from 1, so that a new item takes the number of
// one printed before; or it adds an item like one printed before, without an entry time. Every item is printed,
// once.
TEST_F(ServerCrash, AnItemIsPrintedOnceWhateverTheBackOfficeDidToTheOrdersOtherItems) {
    const auto& p = tickets_test::TestPrinters();
    auto send = [&](int mesa, const char* item) {
        PickTable(mesa);
        if (item) AddItem(10, item, 1, "45");
        frame->GravarPedido("A");
    };
    auto pedidoDa = [&](int mesa) {
        return StrToInt(Scalar("SELECT CODIGO_PEDIDO FROM MESA WHERE IDMESA = " + std::to_string(mesa)));
    };
    struct Case {
        const char* what;
        std::function<void(int mesa)> run;
        std::vector<std::string> items;   // each on one ticket
    };
    const Case cases[] = {
        {"an item removed, the others renumbered",
         [&](int mesa) {
             send(mesa, "Feijoada Um");
             send(mesa, "Feijoada Dois");
             const std::string pedido = std::to_string(pedidoDa(mesa));
             Sql("DELETE FROM PEDIDO_PRODUTODET WHERE CODIGO_PEDIDO = " + pedido + " AND PEDIDO_ITEM = 1");
             Sql("DELETE FROM PEDIDO_PRODUTO WHERE CODIGO_PEDIDO = " + pedido + " AND PEDIDO_ITEM = 1");
             send(mesa, "Feijoada Tres");
         },
         {"Feijoada Dois", "Feijoada Tres"}},
        {"items alike added without an entry time",
         [&](int mesa) {
             send(mesa, "Feijoada Um");
             for (int item : {2, 3}) {
                 Item(pedidoDa(mesa), item, 10, "Feijoada do Balcao " + std::to_string(item), "1", "S");
                 send(mesa, nullptr);
             }
         },
         {"Feijoada Um", "Feijoada do Balcao 2", "Feijoada do Balcao 3"}},
    };
    int mesa = 26;
    for (const Case& c : cases) {
        for (const char* tickets : {"'M'", "NULL"}) {
            SCOPED_TRACE(std::string(c.what) + " " + tickets);
            TipoImpressao(tickets);
            const auto kitchen = JobsOf(p.kitchen).size();
            c.run(mesa);
            EXPECT_EQ(Marks(pedidoDa(mesa)), std::string(c.items.size(), 'N'));
            const auto printed = Tickets(p.kitchen, kitchen);
            EXPECT_EQ(printed.size(), 3u);
            for (const std::string& item : c.items) EXPECT_EQ(Naming(printed, item), 1u) << item;
            ++mesa;
        }
    }
}

}  // namespace

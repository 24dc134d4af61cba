// The ordering server killed in the middle of "Enviar": before it handed the tickets to the spooler, between
// two tickets, after all of them but before their items were marked. The order stays recorded with its items
// to print, and the next sending brings every ticket out exactly once.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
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
// item ("CS0I2", product 11) and sends them, stopped at `crashAt`. Returns its exit status (128 + signal when
// killed), -1 when it did not end within 20 s.
int SendAndCrash(const std::string& location, int idMesa, const std::string& crashAt) {
    std::vector<std::string> env{"MESQUOR_TEST_CRASH_AT=" + crashAt};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("MESQUOR_TEST_CRASH_AT=", 0) != 0) env.emplace_back(*e);
    std::vector<std::string> args{ORDER_SENDER, location, "C", std::to_string(idMesa) + ":2"};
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

TEST_F(ServerCrash, AKillBeforeOrAfterTheHandOverLeavesTheItemsToPrintAndTheNextSendingPrintsEachTicketOnce) {
    const auto& p = tickets_test::TestPrinters();
    struct Case {
        const char* crashAt;
        const char* tickets;   // TIPOIMPRESSAO_COZINHA: one ticket per printer ('M') or per item
        std::size_t kitchenAtCrash, barAtCrash;
    };
    const Case cases[] = {
        {"before-handover", "'M'", 0, 0},
        {"after-ticket-1", "'M'", 1, 0},
        {"after-handover", "'M'", 1, 1},
        {"after-handover", "NULL", 1, 1},
    };
    int mesa = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.crashAt) + " " + c.tickets);
        TipoImpressao(c.tickets);
        const auto kitchen = JobsOf(p.kitchen).size(), bar = JobsOf(p.bar).size();

        ASSERT_EQ(SendAndCrash(fdb->Location(), mesa, c.crashAt), 137);
        // Recorded, the items still to print; what the spooler took before the crash is there.
        const std::string pedido = Scalar("SELECT CODIGO_PEDIDO FROM MESA WHERE IDMESA = " + std::to_string(mesa));
        ASSERT_NE(pedido, "0");
        EXPECT_EQ(Marks(StrToInt(pedido)), "SS");
        EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + c.kitchenAtCrash);
        EXPECT_EQ(JobsOf(p.bar).size(), bar + c.barAtCrash);

        // The waiter picks the table again and sends: each ticket once in all, its items marked.
        PickTable(mesa);
        frame->GravarPedido("A");
        EXPECT_EQ(Marks(StrToInt(pedido)), "NN");
        const auto kitchenTickets = Tickets(p.kitchen, kitchen), barTickets = Tickets(p.bar, bar);
        EXPECT_EQ(kitchenTickets.size(), 1u);
        EXPECT_EQ(barTickets.size(), 1u);
        for (const std::string& t : kitchenTickets) EXPECT_NE(t.find("CS0I1"), std::string::npos) << t;
        for (const std::string& t : barTickets) EXPECT_NE(t.find("CS0I2"), std::string::npos) << t;
        ++mesa;
    }
}

}  // namespace

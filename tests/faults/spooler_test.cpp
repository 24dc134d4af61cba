// The spooler on a bad day: stopped while an order is being sent, a queue disabled, a queue that takes the
// ticket and then fails it. The order stays recorded, the waiter is told, the items stay waiting, and the
// next sending prints each of them once.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "OrderFixture.h"
#include "PrintTestSupport.h"
#include "PrivateCupsd.h"
#include "common/funcoes.h"
#include "platform/db/ClientDataSet.h"

namespace {

using print_test::JobsOf;
using print_test::Shell;

class SpoolerFaults : public order_test::OrderTest {
protected:
    // Jobs of the queue that the spooler still holds (not completed, cancelled or aborted).
    static std::size_t Pending(const std::string& queue) {
        const std::string out = Shell("lpstat -o " + queue + " || true");
        std::size_t n = 0;
        for (std::size_t p = 0; (p = out.find(queue + "-", p)) != std::string::npos; ++p) ++n;
        return n;
    }
    static bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
    // The jobs of the queue that came out of its printer, oldest first.
    static std::vector<int> Printed(const std::string& queue) {
        cups_job_t* jobs = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        std::vector<int> ids;
        for (int i = 0; i < n; ++i)
            if (jobs[i].state == IPP_JSTATE_COMPLETED) ids.push_back(jobs[i].id);
        cupsFreeJobs(n, jobs);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static std::string Ticket(int job) {
        return print_test::Squeezed(print_test::PdfText(print_test::SpooledDocument(job)));
    }
};

TEST_F(SpoolerFaults, ASpoolerStoppedDuringASendingKeepsTheOrderAndTheNextSendingPrintsEachItemOnce) {
    const auto& p = tickets_test::TestPrinters();
    // The recording waits on the day's ticket counter, held by another connection, while the spooler stops.
    Sql("UPDATE PRODUTO SET SENHA_PRODUTO = 'S' WHERE CODIGO_PRODUTO = 10");
    Sql("INSERT INTO SENHAPDV (DATA_SENHAPDV, NUMERO_SENHAPDV) VALUES (CURRENT_DATE, 7)");
    PickTable(20);
    AddItem(10, "Feijoada Média", 2, "45");
    AddItem(11, "Suco de Laranja", 1, "8");
    const std::string working = WorkingSet(*frame);
    const auto kitchen = JobsOf(p.kitchen).size();
    const auto bar = JobsOf(p.bar).size();

    db::Connection blocker;
    test_support::PointAt(blocker, *fdb);
    blocker.Open();
    blocker.StartTransaction();
    blocker.ExecuteDirect("UPDATE SENHAPDV SET NUMERO_SENHAPDV = 8");
    auto sending = std::async(std::launch::async, [&]() -> std::string {
        try {
            frame->GravarPedido("A");
            return "sent";
        } catch (const std::exception& e) {
            return e.what();
        }
    });
    ASSERT_EQ(sending.wait_for(std::chrono::milliseconds(1000)), std::future_status::timeout) << sending.get();
    faults_test::PrivateCupsd::Process().Stop();
    blocker.Rollback();
    const std::string told = sending.get();
    faults_test::PrivateCupsd::Process().Start();

    // Recorded with its ticket; the waiter heard that the printing failed; the items wait to be printed and
    // the session keeps the table and its working set for the next sending.
    EXPECT_TRUE(Contains(told, "serviço de impressão (CUPS) não responde")) << told;
    EXPECT_EQ(Scalar("SELECT COUNT(*) || ':' || MAX(SENHA_PEDIDO) FROM PEDIDO"), "1:8");
    EXPECT_EQ(Marks(1), "SS");
    EXPECT_EQ(module->SisCodigo_Mesa, "20");
    EXPECT_EQ(WorkingSet(*frame), working);

    // The spooler is back: the next sending prints each item once, and the one after prints only what is new.
    frame->GravarPedido("A");
    EXPECT_EQ(Marks(1), "NN");
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + 1);
    EXPECT_EQ(JobsOf(p.bar).size(), bar + 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) || ':' || MAX(SENHA_PEDIDO) FROM PEDIDO"), "1:8");

    PickTable(20);
    AddItem(12, "Pastel de Queijo", 1, "6");
    frame->GravarPedido("A");
    const auto tickets = Tickets(p.kitchen, kitchen + 1);
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_TRUE(Contains(tickets[0], "Pastel de Queijo") && !Contains(tickets[0], "Feijoada")) << tickets[0];
    EXPECT_EQ(JobsOf(p.bar).size(), bar + 1);
    EXPECT_EQ(Marks(1), "NNN");
}

TEST_F(SpoolerFaults, ADisabledQueueHoldsTheTicketUntilItIsEnabledAndItComesOutOnce) {
    const auto& p = tickets_test::TestPrinters();
    const auto kitchen = JobsOf(p.kitchen).size();
    Shell("cupsdisable " + p.kitchen);
    PickTable(21);
    AddItem(10, "Feijoada Média", 1, "45");
    frame->GravarPedido("A");
    // The spooler took the job: the item counts as printed and the ticket waits in the queue.
    EXPECT_EQ(Marks(1), "N");
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + 1);
    EXPECT_EQ(Pending(p.kitchen), 1u);

    Shell("cupsenable " + p.kitchen);
    for (int i = 0; i < 200 && Pending(p.kitchen) > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(Pending(p.kitchen), 0u);
    // Sending the table again prints nothing more.
    PickTable(21);
    frame->GravarPedido("A");
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + 1);
}

// A queue that someone paused, or that holds its jobs until they are released: the tickets are handed over
// and their items marked, and the waiter hears, with the success message, which printer keeps them.
TEST_F(SpoolerFaults, APausedOrHoldingQueueIsNamedToTheWaiterAndItsTicketComesOutOnceReleased) {
    const auto& p = tickets_test::TestPrinters();
    struct Case {
        std::string stop, release, told;   // a release ending in "-" takes the held job's id
    };
    const Case cases[] = {
        {"cupsdisable " + p.bar, "cupsenable " + p.bar, "está pausada"},
        {"lpadmin -p " + p.bar + " -o job-hold-until-default=indefinite",
         "lpadmin -p " + p.bar + " -o job-hold-until-default=no-hold && lp -H resume -i " + p.bar + "-",
         "está retendo os trabalhos"},
    };
    int mesa = 22;
    for (const char* tickets : {"'M'", "NULL"}) {
        TipoImpressao(tickets);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(tickets) + " " + c.stop);
            const auto kitchen = JobsOf(p.kitchen).size(), bar = JobsOf(p.bar).size();
            // Nothing to tell while both queues print.
            PickTable(mesa);
            AddItem(10, "Feijoada Média", 1, "45");
            frame->GravarPedido("A");
            EXPECT_EQ(frame->AvisoDaProducao(), "");

            Shell(c.stop);
            PickTable(mesa);
            AddItem(11, "Suco de Laranja", 1, "8");
            AddItem(12, "Pastel de Queijo", 1, "9");
            frame->GravarPedido("A");
            const std::string aviso = frame->AvisoDaProducao();
            EXPECT_EQ(aviso, "A impressora \"" + p.barName + "\" " + c.told +
                                 ": o pedido fica na fila de impressão até que alguém " +
                                 (c.told == "está pausada" ? "a" : "o") + " libere.");
            EXPECT_EQ(Marks(StrToInt(Scalar("SELECT CODIGO_PEDIDO FROM MESA WHERE IDMESA = " + std::to_string(mesa)))),
                      "NNN");
            EXPECT_EQ(Pending(p.bar), 1u);

            Shell(c.release + (c.release.back() == '-' ? std::to_string(JobsOf(p.bar).back()) : ""));
            for (int i = 0; i < 200 && Pending(p.bar) > 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            EXPECT_EQ(Pending(p.bar), 0u);
            // Each item on one ticket, the bar's once released.
            const auto kitchenTickets = Tickets(p.kitchen, kitchen), barTickets = Tickets(p.bar, bar);
            ASSERT_EQ(kitchenTickets.size(), 2u);
            EXPECT_TRUE(Contains(kitchenTickets[0], "Feijoada") && !Contains(kitchenTickets[0], "Pastel"));
            EXPECT_TRUE(Contains(kitchenTickets[1], "Pastel") && !Contains(kitchenTickets[1], "Feijoada"));
            ASSERT_EQ(barTickets.size(), 1u);
            EXPECT_TRUE(Contains(barTickets[0], "Suco de Laranja")) << barTickets[0];
            EXPECT_EQ(Printed(p.bar).back(), JobsOf(p.bar).back());
            ++mesa;
        }
    }
}

TEST_F(SpoolerFaults, AQueueThatTakesTheTicketAndThenFailsItKeepsTheItemsToPrintAndTheNextSendingPrintsThemOnce) {
    const auto& p = tickets_test::TestPrinters();
    // The kitchen's device cannot be written: the spooler takes the job, then gives up on it.
    const std::string device = "file://" + std::string(std::getenv("CUPS_DIR")) + "/out/" + p.kitchen + ".pdf";
    Shell("lpadmin -p " + p.kitchen + " -v file:///nonexistent/folder/" + p.kitchen + ".pdf");
    struct Mend {
        std::string command;
        ~Mend() {
            try {
                Shell(command);
            } catch (const std::exception&) {
            }
        }
    } mend{"lpadmin -p " + p.kitchen + " -v " + device};
    const auto kitchen = Printed(p.kitchen), bar = Printed(p.bar);
    const auto kitchenJobs = JobsOf(p.kitchen).size();

    PickTable(22);
    AddItem(10, "Feijoada Média", 2, "45");
    AddItem(11, "Suco de Laranja", 1, "8");
    AddItem(12, "Pastel de Queijo", 1, "6");
    std::string told = "sent";
    try {
        frame->GravarPedido("A");
    } catch (const std::exception& e) {
        told = e.what();
    }
    // Recorded; the waiter hears that the kitchen's ticket did not print; the kitchen's items wait while the
    // bar's, whose ticket came out, are printed.
    EXPECT_EQ(told.rfind("Não foi possível imprimir em \"" + p.kitchenName + "\": a impressora falhou", 0), 0u) << told;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PEDIDO"), "1");
    EXPECT_EQ(Marks(1), "SNS");
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchenJobs + 1);
    EXPECT_EQ(Printed(p.kitchen), kitchen);
    EXPECT_EQ(Printed(p.bar).size(), bar.size() + 1);
    EXPECT_EQ(module->SisCodigo_Mesa, "22");

    // Mended: the next sending prints the kitchen's items once, on one ticket, and the bar's not again; the
    // lost job never comes out.
    Shell(mend.command);
    frame->GravarPedido("A");
    EXPECT_EQ(Marks(1), "NNN");
    const auto printed = Printed(p.kitchen);
    ASSERT_EQ(printed.size(), kitchen.size() + 1);
    const std::string ticket = Ticket(printed.back());
    EXPECT_TRUE(Contains(ticket, "Feijoada Média") && Contains(ticket, "Pastel de Queijo") &&
                !Contains(ticket, "Suco de Laranja")) << ticket;
    EXPECT_EQ(Printed(p.bar).size(), bar.size() + 1);

    PickTable(22);
    frame->GravarPedido("A");
    EXPECT_EQ(Printed(p.kitchen).size(), kitchen.size() + 1);
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchenJobs + 2);
}

TEST_F(SpoolerFaults, ABillThatTheQueueTakesAndThenFailsIsToldAndTheAccountStaysClosed) {
    const auto& p = tickets_test::TestPrinters();
    const std::string device = "file://" + std::string(std::getenv("CUPS_DIR")) + "/out/" + p.desk + ".pdf";
    Shell("lpadmin -p " + p.desk + " -v file:///nonexistent/folder/" + p.desk + ".pdf");
    struct Mend {
        std::string command;
        ~Mend() {
            try {
                Shell(command);
            } catch (const std::exception&) {
            }
        }
    } mend{"lpadmin -p " + p.desk + " -v " + device};
    const auto desk = Printed(p.desk);

    PickTable(23);
    AddItem(13, "Água sem Gás", 2, "5");
    std::string told = "closed";
    try {
        frame->GravarPedido("X");
    } catch (const std::exception& e) {
        told = e.what();
    }
    EXPECT_EQ(told.rfind("Não foi possível imprimir em \"" + p.deskName + "\": a impressora falhou", 0), 0u) << told;
    EXPECT_EQ(Scalar("SELECT COUNT(*) || SITUACAO_MESA FROM MESA WHERE IDMESA = 23 GROUP BY SITUACAO_MESA"), "1X");
    EXPECT_EQ(Printed(p.desk), desk);

    // Mended: closing again prints the bill once.
    Shell(mend.command);
    frame->GravarPedido("X");
    EXPECT_EQ(Printed(p.desk).size(), desk.size() + 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PEDIDO"), "1");
}

}  // namespace

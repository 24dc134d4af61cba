// A spooler that stops answering (its process frozen: connections and requests are taken into its socket's
// backlog and never answered) while waiters of two tables send. Each sending ends after the spooler's wait
// with the message; one table's stuck printing does not hold another table's; the orders stay recorded with
// their items waiting, and once the spooler answers again the next sending prints each item once.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "OrderFixture.h"
#include "PrintTestSupport.h"
#include "PrivateCupsd.h"
#include "platform/report/Printers.h"

namespace {

using Clock = std::chrono::steady_clock;

// Another waiter's session module and order frame on the fixture's database.
struct Waiter {
    std::unique_ptr<TUniMainModule> module;
    std::unique_ptr<TUniFrameGravaPedido> frame;
    Waiter(const test_support::TempDatabase& fdb, report::PrintJournal* journal) {
        module = std::make_unique<TUniMainModule>();
        module->DiarioImpressao = journal;   // the same server's
        test_support::PointAt(module->SQLConectionFirebird, fdb);
        module->SQLConectionFirebird.Open();
        order_test::OrderTest::Login(*module);
        frame = std::make_unique<TUniFrameGravaPedido>(*module);
    }
};

// A sending on its own thread: what the waiter was told and how long it took.
struct Sending {
    std::string told;
    Clock::duration took{};
};

std::future<Sending> Send(Waiter& w) {
    return std::async(std::launch::async, [&w] {
        Sending s;
        const auto start = Clock::now();
        try {
            w.frame->GravarPedido("A");
            s.told = "sent";
        } catch (const std::exception& e) {
            s.told = e.what();
        }
        s.took = Clock::now() - start;
        return s;
    });
}

class SpoolerFrozen : public order_test::OrderTest {
protected:
    // The completed jobs of a queue, oldest first.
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
    // The text of the tickets that came out since `before`.
    static std::vector<std::string> Out(const std::string& queue, const std::vector<int>& before) {
        std::vector<std::string> texts;
        for (int id : Printed(queue))
            if (std::find(before.begin(), before.end(), id) == before.end())
                texts.push_back(print_test::Squeezed(print_test::PdfText(print_test::SpooledDocument(id))));
        return texts;
    }
    static bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(SpoolerFrozen, EverySendingEndsWithinTheSpoolersWaitAndTheNextSendingPrintsEachItemOnce) {
    const auto& p = tickets_test::TestPrinters();
    auto& printers = report::Printers::Process();
    printers.List();   // the process's list of printers is read while the spooler answers
    struct Wait {
        report::Printers& printers;
        std::chrono::milliseconds before = printers.SpoolerWait;
        ~Wait() { printers.SpoolerWait = before; }
    } wait{printers};
    printers.SpoolerWait = std::chrono::milliseconds(2000);
    auto& cupsd = faults_test::PrivateCupsd::Process();
    struct Thaw {
        faults_test::PrivateCupsd& cupsd;
        ~Thaw() { cupsd.Thaw(); }
    } thaw{cupsd};

    // Table 20 has an order (nothing of it prints), which two waiters load; a third waiter is at table 21.
    Waiter ana(*fdb, journal.get()), bruno(*fdb, journal.get()), carla(*fdb, journal.get());
    PickTable(*ana.module, *ana.frame, 20);
    AddItem(*ana.frame, 13, "Água sem Gás", 1, "5");
    ana.frame->GravarPedido("A");
    PickTable(*ana.module, *ana.frame, 20);
    PickTable(*bruno.module, *bruno.frame, 20);
    PickTable(*carla.module, *carla.frame, 21);
    AddItem(*ana.frame, 10, "Feijoada Média", 1, "45");
    AddItem(*ana.frame, 11, "Suco de Laranja", 1, "8");
    AddItem(*bruno.frame, 12, "Pastel de Queijo", 1, "6");
    AddItem(*carla.frame, 15, "Pudim", 1, "12");
    const auto kitchen = Printed(p.kitchen), bar = Printed(p.bar);

    cupsd.Freeze();
    std::future<Sending> sendings[] = {Send(ana), Send(bruno), Send(carla)};
    // A sending that waits on the spooler for good fails here; the spooler is then let go, so that it ends.
    const auto watchdog = Clock::now() + std::chrono::seconds(12);
    bool hung = false;
    for (auto& s : sendings) hung = s.wait_until(watchdog) != std::future_status::ready || hung;
    cupsd.Thaw();
    ASSERT_FALSE(hung) << "a sending still waited on the frozen spooler after 12 s";
    const Sending a = sendings[0].get(), b = sendings[1].get(), c = sendings[2].get();

    // Each waiter is told; table 21's sending waits for its own call only (Create-Job: the spooler's wait),
    // not for table 20's. One call is the 2 s wait plus the library's second for a go-ahead (some 3.1 s); two
    // calls, one after the other, would be some 6 s: the bound lies between, with room for a loaded machine.
    for (const Sending* s : {&a, &b, &c}) EXPECT_TRUE(Contains(s->told, "(CUPS) não responde")) << s->told;
    EXPECT_LT(c.took, std::chrono::milliseconds(4500)) << std::chrono::duration<double>(c.took).count() << " s";
    // Recorded, the items waiting to be printed, every table kept by its session for the next sending.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PEDIDO"), "2");
    EXPECT_EQ(Scalar("SELECT LIST(IMPRIME_PEDIDOPRODUTO, '') FROM (SELECT IMPRIME_PEDIDOPRODUTO FROM PEDIDO_PRODUTO "
                     "WHERE CODIGO_PRODUTO <> 13 ORDER BY CODIGO_PEDIDO, PEDIDO_ITEM)"),
              "SSSS");
    EXPECT_EQ(ana.module->SisCodigo_Mesa, "20");
    EXPECT_EQ(carla.module->SisCodigo_Mesa, "21");
    EXPECT_EQ(Printed(p.kitchen), kitchen);

    // The spooler answers again: the next sending of each table prints each item once, on one ticket per
    // printer; a sending after that prints nothing more.
    PickTable(*ana.module, *ana.frame, 20);
    ana.frame->GravarPedido("A");
    carla.frame->GravarPedido("A");
    PickTable(*bruno.module, *bruno.frame, 20);
    bruno.frame->GravarPedido("A");
    const auto kitchenOut = Out(p.kitchen, kitchen), barOut = Out(p.bar, bar);
    ASSERT_EQ(kitchenOut.size(), 2u);
    ASSERT_EQ(barOut.size(), 1u);
    const std::string& table20 = Contains(kitchenOut[0], "Feijoada") ? kitchenOut[0] : kitchenOut[1];
    const std::string& table21 = Contains(kitchenOut[0], "Feijoada") ? kitchenOut[1] : kitchenOut[0];
    EXPECT_TRUE(Contains(table20, "Feijoada Média") && Contains(table20, "Pastel de Queijo") &&
                !Contains(table20, "Pudim")) << table20;
    EXPECT_TRUE(Contains(table21, "Pudim") && !Contains(table21, "Feijoada")) << table21;
    EXPECT_TRUE(Contains(barOut[0], "Suco de Laranja")) << barOut[0];
    EXPECT_EQ(Scalar("SELECT LIST(IMPRIME_PEDIDOPRODUTO, '') FROM PEDIDO_PRODUTO WHERE CODIGO_PRODUTO <> 13"), "NNNN");

    // Requests that the frozen spooler took into its backlog made jobs without documents: none printed,
    // none is left to the queues of the other tests.
    print_test::Shell("cancel -a " + p.kitchen + " " + p.bar + " || true");
}

}  // namespace

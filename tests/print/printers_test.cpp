// Printers through the private cupsd of the test run: selection by name or description, the current printer,
// each print on the queue it selected, and the errors of a print that the spooler does not take.
#include <gtest/gtest.h>
#include <cups/cups.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "PrintTestSupport.h"
#include "platform/report/Printers.h"
#include "platform/report/Report.h"

using namespace report;
using namespace print_test;

namespace {

// Queues of this test program, made once before the first test (the list of printers is read once).
struct Queues {
    std::string kitchen = Unique("KITCHEN"), bar = Unique("BAR"), desk = Unique("DESK"), refusing = Unique("REFUSING");
    std::string kitchenName = "Cozinha Principal " + kitchen.substr(8);   // descriptions, as a shop names them
    std::string deskName = "Caixa Único " + desk.substr(5);

    Queues() {
        RequireCupsd();
        AddPdfQueue(kitchen, kitchenName);
        AddPdfQueue(bar, bar);
        AddPdfQueue(desk, deskName);
        AddPdfQueue(refusing, refusing);
        RejectJobs(refusing);
        Shell("lpadmin -d " + desk);
    }
};

const Queues& Q() {
    static Queues q;
    return q;
}

const std::string kPdf = "%PDF-1.4\n% not a real document, the spooler keeps it as sent\n";

} // namespace

TEST(PrinterNames, CompareWithoutRegardToCase) {
    EXPECT_TRUE(SamePrinterName("Cozinha", "COZINHA"));
    EXPECT_TRUE(SamePrinterName("Caixa Único", "CAIXA ÚNICO"));
    EXPECT_FALSE(SamePrinterName("COZINHA ", "COZINHA"));   // blanks count
    EXPECT_FALSE(SamePrinterName("BAR", "BAR 2"));
}

TEST(Printers, SelectionByQueueOrDescriptionKeepsTheCurrentPrinterForUnknownNames) {
    const Queues& q = Q();
    Printers printers;
    // At first an unknown name ("Default" included) goes to the default destination.
    EXPECT_EQ(printers.Select("Default").name, q.desk);
    struct Step { std::string asked; std::string queue; };
    const Step steps[] = {
        {"cozinha principal " + q.kitchen.substr(8), q.kitchen},   // description, other case
        {"no such printer", q.kitchen},                            // keeps the last selection
        {q.bar, q.bar},                                            // queue name
        {"Default", q.bar},
        {"   ", q.bar},
        {"CAIXA ÚNICO " + q.desk.substr(5), q.desk},
    };
    for (const Step& s : steps) EXPECT_EQ(printers.Select(s.asked).name, s.queue) << s.asked;
}

TEST(Printers, EachPrintIsOneJobOnTheQueueItSelected) {
    const Queues& q = Q();
    Printers printers;
    const auto kitchenBefore = JobsOf(q.kitchen).size(), barBefore = JobsOf(q.bar).size();
    // Two sessions printing at once on different printers never print on each other's.
    auto session = [&](const std::string& name, const std::string& tag) {
        for (int i = 0; i < 8; ++i) printers.Print(name, "t", kPdf + tag + std::to_string(i) + "\n");
    };
    std::thread a(session, q.kitchenName, "kitchen"), b(session, q.bar, "bar");
    a.join();
    b.join();
    const auto kitchenJobs = JobsOf(q.kitchen), barJobs = JobsOf(q.bar);
    ASSERT_EQ(kitchenJobs.size(), kitchenBefore + 8);
    ASSERT_EQ(barJobs.size(), barBefore + 8);
    for (std::size_t i = kitchenBefore; i < kitchenJobs.size(); ++i)
        EXPECT_NE(SpooledDocument(kitchenJobs[i]).find("kitchen"), std::string::npos);
    for (std::size_t i = barBefore; i < barJobs.size(); ++i)
        EXPECT_NE(SpooledDocument(barJobs[i]).find("bar"), std::string::npos);
}

TEST(Printers, APrintThatTheSpoolerDoesNotTakeRaisesAnErrorNamingThePrinter) {
    const Queues& q = Q();
    Printers printers;
    try {
        printers.Print(q.refusing, "t", kPdf);
        FAIL() << "a refusing queue took the job";
    } catch (const PrintError& e) {
        const std::string text = e.what();
        EXPECT_EQ(text, "Não foi possível imprimir em \"" + q.refusing +
                            "\": a impressora não está aceitando trabalhos no serviço de impressão.");
    }
    EXPECT_TRUE(JobsOf(q.refusing).empty());

    // A spooler that does not answer (this thread talks to a socket where none listens).
    std::string unreachable;
    std::thread([&] {
        cupsSetServer("/nonexistent/cups.sock");
        Printers other;
        try {
            other.Print("COZINHA", "t", kPdf);
        } catch (const PrintError& e) {
            unreachable = e.what();
        }
    }).join();
    EXPECT_EQ(unreachable, "Não foi possível imprimir em \"COZINHA\": o serviço de impressão (CUPS) não responde.");
}

TEST(Printers, APrinterInstalledAfterTheListWasReadIsNotFound) {
    const Queues& q = Q();
    Printers printers;
    EXPECT_EQ(printers.Select(q.bar).name, q.bar);
    const std::string late = Unique("LATE");
    AddPdfQueue(late, late);
    EXPECT_EQ(printers.Select(late).name, q.bar);
    EXPECT_EQ(Printers().Select(late).name, late);   // a new process would find it
}

TEST(Printers, TheQueueWritesTheDocumentToItsFile) {
    const Queues& q = Q();
    Layout l;
    Section s;
    s.band = Band{10, {At(0, 73, 0, 5).Text({Lit("PEDIDO DA MESA")}).Centre()}};
    l.sections = {s};
    Report ticket(l);
    ticket.PrinterName = q.kitchenName;
    Printers printers;
    const PrintJob job = ticket.Print("ticket", printers);
    EXPECT_EQ(job.queue, q.kitchen);
    // The spooler passes the PDF through its filter into DIR/out/QUEUE.pdf once the job completes.
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    for (int i = 0; i < 250 && state < IPP_JSTATE_STOPPED; ++i) {
        cups_job_t* jobs = nullptr;
        const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, job.queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
        for (int j = 0; j < n; ++j)
            if (jobs[j].id == job.id) state = jobs[j].state;
        cupsFreeJobs(n, jobs);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(state, IPP_JSTATE_COMPLETED);
    std::ifstream out(std::string(std::getenv("CUPS_DIR")) + "/out/" + q.kitchen + ".pdf", std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Squeezed(PdfText(written)), "PEDIDO DA MESA\n");
}

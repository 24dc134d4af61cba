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

const std::string kPdf = TinyPdf("a blank page");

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
        for (int i = 0; i < 8; ++i) printers.Print(name, "t", TinyPdf(tag + std::to_string(i)));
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

namespace {

ipp_jstate_t JobState(const PrintJob& job) {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, job.queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    ipp_jstate_t state = IPP_JSTATE_PENDING;
    for (int j = 0; j < n; ++j)
        if (jobs[j].id == job.id) state = jobs[j].state;
    cupsFreeJobs(n, jobs);
    return state;
}

}  // namespace

TEST(Printers, AJobThatTheSpoolerTakesAndThenLosesIsAnErrorAndCannotComeOutLater) {
    const Queues& q = Q();
    // A queue whose device cannot be written, and one whose printer-error-policy keeps failed jobs queued.
    const std::string broken = Unique("BROKEN"), keeping = Unique("KEEPING");
    AddPdfQueue(broken, "Chapa " + broken);
    Shell("lpadmin -p " + broken + " -v file:///nonexistent/folder/" + broken + ".pdf");
    AddPdfQueue(keeping, keeping);
    Shell("lpadmin -p " + keeping + " -o printer-error-policy=stop-printer");
    Printers printers;

    // Jobs of one sending are confirmed together: each one's outcome, in order.
    const std::vector<PrintJob> jobs = {printers.Submit(q.bar, "t", TinyPdf("good")),
                                        printers.Submit(broken, "t", TinyPdf("lost")),
                                        printers.Submit(q.bar, "t", "%PDF-1.4\n% damaged: no trailer\n")};
    EXPECT_TRUE(jobs[0].dropsFailed && jobs[1].dropsFailed);
    const auto outcome = printers.Confirm(jobs);
    ASSERT_EQ(outcome.size(), 3u);
    EXPECT_EQ(outcome[0], "");
    EXPECT_EQ(outcome[1].rfind("Não foi possível imprimir em \"Chapa " + broken + "\": a impressora falhou", 0), 0u)
        << outcome[1];
    EXPECT_EQ(outcome[2].rfind("Não foi possível imprimir em \"" + q.bar + "\": a impressora falhou", 0), 0u)
        << outcome[2];
    EXPECT_EQ(JobState(jobs[0]), IPP_JSTATE_COMPLETED);
    // A job the spooler stopped is cancelled: restarting it later would print its items twice.
    EXPECT_EQ(JobState(jobs[1]), IPP_JSTATE_CANCELED);
    EXPECT_EQ(JobState(jobs[2]), IPP_JSTATE_CANCELED);
    // Print raises the same.
    try {
        printers.Print(broken, "t", TinyPdf("lost again"));
        ADD_FAILURE() << "a lost job was taken for printed";
    } catch (const PrintError& e) {
        EXPECT_NE(std::string(e.what()).find("a impressora falhou"), std::string::npos) << e.what();
    }

    // A queue that keeps failed jobs (the spooler's default policy) is waited for only until its printer
    // starts the job; a device that cannot be opened stops the job before that, on every policy. The queue's
    // policy is asked once.
    const PrintJob kept = printers.Submit(keeping, "t", TinyPdf("kept"));
    EXPECT_FALSE(kept.dropsFailed);
    EXPECT_EQ(printers.Confirm({kept}), std::vector<std::string>{""});
    Shell("lpadmin -p " + keeping + " -v file:///nonexistent/folder/" + keeping + ".pdf");
    const PrintJob stranded = printers.Submit(keeping, "t", TinyPdf("stranded"));
    EXPECT_FALSE(stranded.dropsFailed);
    const std::string strandedOutcome = printers.Confirm({stranded}).front();
    EXPECT_NE(strandedOutcome.find("a impressora falhou"), std::string::npos) << strandedOutcome;
    EXPECT_EQ(JobState(stranded), IPP_JSTATE_CANCELED);
    Shell("lpadmin -p " + keeping + " -o printer-error-policy=abort-job");
    EXPECT_FALSE(printers.Submit(keeping, "t", TinyPdf("kept")).dropsFailed);
    EXPECT_TRUE(Printers().Submit(keeping, "t", TinyPdf("kept")).dropsFailed);

    // A job held or queued behind a stopped printer stays with the spooler: no wait, no error.
    Shell("cupsdisable " + q.bar);
    const auto start = std::chrono::steady_clock::now();
    const PrintJob waiting = printers.Submit(q.bar, "t", TinyPdf("waiting"));
    EXPECT_EQ(printers.Confirm({waiting}), std::vector<std::string>{""});
    EXPECT_LT(std::chrono::steady_clock::now() - start, printers.JobWatch);
    Shell("cupsenable " + q.bar);
}

TEST(Printers, AnEarlierJobIsFoundByItsIdOrByItsNameWhileTheSpoolerHasItAndAStrandedOneIsCancelled) {
    const Queues& q = Q();
    // A queue whose printer stops on a failure, with a device that cannot be opened: its jobs stop.
    const std::string stuck = Unique("STUCK");
    AddPdfQueue(stuck, stuck);
    Shell("lpadmin -p " + stuck + " -o printer-error-policy=stop-printer -v file:///nonexistent/folder/" + stuck +
          ".pdf");
    Printers printers;
    auto name = [](const std::string& what) { return "pedido " + Unique(what) + " #0c5d19aa 5f3e9a01c2aa-1"; };
    const std::string printedName = name("1"), waitingName = name("2") + " ção", droppedName = name("3"),
                      incomingName = name("4"), strandedName = name("5");

    const PrintJob printed = printers.Print(q.kitchenName, printedName, kPdf);
    Shell("cupsdisable " + q.bar);
    const PrintJob waiting = printers.Submit(q.bar, waitingName, kPdf);
    const PrintJob dropped = printers.Submit(q.bar, droppedName, kPdf);
    EXPECT_EQ(cupsCancelJob2(CUPS_HTTP_DEFAULT, q.bar.c_str(), dropped.id, 0), IPP_STATUS_OK);
    // A Create-Job whose document never came (its sender froze or crashed) leaves a job that prints nothing.
    const PrintJob incoming{q.bar, cupsCreateJob(CUPS_HTTP_DEFAULT, q.bar.c_str(), incomingName.c_str(), 0, nullptr),
                            q.bar};
    EXPECT_GT(incoming.id, 0);
    const PrintJob stranded = printers.Submit(stuck, strandedName, kPdf);
    for (int i = 0; i < 250 && JobState(stranded) != IPP_JSTATE_STOPPED; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(JobState(stranded), IPP_JSTATE_STOPPED);

    struct Case {
        const char* what;
        std::string queue;
        int id;
        std::string name;
        bool had;
    };
    const Case cases[] = {
        {"printed, by its id", q.kitchen, printed.id, printedName, true},
        {"printed, by its name", q.kitchen, 0, printedName, true},
        {"printed, by its name, its queue not known", "", 0, printedName, true},
        {"pending behind a stopped printer, by its id", q.bar, waiting.id, waitingName, true},
        {"pending behind a stopped printer, by its name", q.bar, 0, waitingName, true},
        {"cancelled, by its id", q.bar, dropped.id, droppedName, false},
        {"cancelled, by its name", q.bar, 0, droppedName, false},
        {"without its document, by its name", q.bar, 0, incomingName, false},
        {"stopped by its printer's failure, by its id", stuck, stranded.id, strandedName, false},
        {"another job's id", q.kitchen, printed.id, waitingName, false},
        {"an id the spooler never gave", q.kitchen, 999999, printedName, false},
        {"a name on another queue", q.bar, 0, printedName, false},
        {"a name the spooler never had", q.kitchen, 0, name("6"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int asked = printers.JobLookups();
        EXPECT_EQ(printers.HasJob(c.queue, c.id, c.name), c.had);
        EXPECT_EQ(printers.JobLookups(), asked + 1);
    }
    // Neither the job without its document nor the stopped one can come out later beside a new ticket.
    EXPECT_EQ(JobState(incoming), IPP_JSTATE_CANCELED);
    EXPECT_EQ(JobState(stranded), IPP_JSTATE_CANCELED);
    Shell("cupsenable " + q.bar);
}

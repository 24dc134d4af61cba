#pragma once
// The server's printers: CUPS queues. A layout names its printer by the queue's name or by its description
// (printer-info), letters compared without regard to case, so a shop keeps its own printer names in the
// database. A name that no queue has prints on the process's current printer: the one that the last
// selection made current, at first the default destination.
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// A print that the spooler did not take. what() is the Portuguese text for the user.
class PrintError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PrinterInfo {
    std::string name;          // the queue
    std::string description;   // printer-info
    bool isDefault = false;
};

struct PrintJob {
    std::string queue;
    int id = 0;
    std::string printer;    // the printer as the user knows it (its description, else the queue)
    // The queue drops a job that its printer fails (printer-error-policy abort-job): the job is watched until
    // it ends. Other queues keep such a job queued; theirs is watched only until the printer starts it.
    bool dropsFailed = true;
};

// Compares two UTF-8 names without regard to case (ASCII and the accented Latin letters).
bool SamePrinterName(std::string_view a, std::string_view b);

class Printers {
public:
    Printers() = default;
    Printers(const Printers&) = delete;
    Printers& operator=(const Printers&) = delete;

    // The printers of this server process: the list is read once, when first needed.
    static Printers& Process();

    // The installed printers (read on the first call that reaches the spooler).
    std::vector<PrinterInfo> List();

    // The queue that a print for `printerName` goes to, made the current printer; throws PrintError when
    // there is none (no printer installed, spooler unreachable, no match and no default destination).
    PrinterInfo Select(std::string_view printerName);

    // Selects and hands `pdf` to the spooler as one job. Returns once the spooler has accepted the whole
    // document, without waiting for the printer. Throws PrintError otherwise.
    PrintJob Submit(std::string_view printerName, std::string_view title, std::string_view pdf);

    // What became of submitted jobs, waiting at most JobWatch for all of them together: for each job, in
    // order, empty when it printed or the spooler still holds it (pending, held, printing when the time is
    // up), else the PrintError text: the spooler aborted or cancelled it, or stopped it (a stopped job is
    // cancelled here, so that it cannot come out later after the items were printed again).
    // A job of a queue that keeps failed jobs is settled once its printer started it: a device that cannot be
    // opened stops it before that; later failures leave it queued.
    std::vector<std::string> Confirm(const std::vector<PrintJob>& jobs);

    // What Watch learnt of a job: `failure`, as Confirm tells it; `waiting`, for a job that the spooler keeps
    // without printing it for now (its printer is paused, or the job is held until someone releases it), that
    // reason in the user's words, else empty.
    struct Outcome {
        std::string failure;
        std::string waiting;
    };
    // Confirm, also telling which of the jobs wait in the spooler and why. The queue's state is asked only
    // about a job still pending, on the same connection and within the same wait.
    std::vector<Outcome> Watch(const std::vector<PrintJob>& jobs);

    // Submit and Confirm of one job. Throws PrintError when the spooler did not take it or lost it.
    PrintJob Print(std::string_view printerName, std::string_view title, std::string_view pdf);

    // The longest wait of Confirm.
    std::chrono::milliseconds JobWatch{1000};
    // The longest that one call waits on the spooler: connecting, a request and its answer, the sending of a
    // document (a request may take beyond it the library's own second that it allows the spooler for its
    // go-ahead). A spooler that has not answered by then "não responde"; a job that it may hold then is
    // cancelled.
    std::chrono::milliseconds SpoolerWait{4000};

    // Whether the spooler has the job that an earlier hand-over to `queue` made: pending, held, printing or
    // printed. Asked by the job's id when it is known (the job's own attributes: one request, whatever the
    // length of the queue's history), else by its name among the queue's jobs (one listing, every state, of
    // the whole spooler when the queue is not known; the spooler lists at most 500 jobs in one answer). Not when
    // the spooler cancelled or aborted it, still waits for its document, or knows no such job (never taken,
    // or purged from its history); a job that it stopped, or that waits for a document that will not come, is
    // cancelled here, so that it cannot come out beside a new ticket. Throws PrintError when the spooler does
    // not answer.
    bool HasJob(const std::string& queue, int id, const std::string& name);
    // How many times HasJob asked the spooler.
    int JobLookups() const { return lookups_; }

private:
    // Reads the list unless it was read.
    void ReadList(std::string_view forPrinter);

    std::mutex mutex_;
    std::optional<std::vector<PrinterInfo>> list_;
    std::optional<PrinterInfo> current_;
    std::map<std::string, bool> dropsFailedJobs_;   // by queue, read once
    std::atomic<int> lookups_{0};
};

// 64-bit FNV-1a of the bytes, as 16 hex digits.
std::string Fnv1aHex(std::string_view bytes);

} // namespace report

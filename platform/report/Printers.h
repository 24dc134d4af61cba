#pragma once
// The server's printers: CUPS queues. A layout names its printer by the queue's name or by its description
// (printer-info), letters compared without regard to case, so a shop keeps its own printer names in the
// database. A name that no queue has prints on the process's current printer: the one that the last
// selection made current, at first the default destination.
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

    // The jobs that the spooler holds or printed on the queue that a print for `printerName` goes to, by job
    // name: pending, held, processing, stopped or completed, not cancelled nor aborted nor still waiting for its
    // document (the spooler keeps ended jobs in its history until it purges them). Each comes as Submit would
    // have returned it, for Confirm. One Get-Jobs request; throws PrintError when the spooler does not answer it.
    std::vector<std::pair<std::string, PrintJob>> Jobs(std::string_view printerName);

private:
    // Reads the list unless it was read.
    void ReadList(std::string_view forPrinter);

    std::mutex mutex_;
    std::optional<std::vector<PrinterInfo>> list_;
    std::optional<PrinterInfo> current_;
    std::map<std::string, bool> dropsFailedJobs_;   // by queue, read once
};

// The job names of a ticket whose items are known by `keys` (as ItemKey makes them): `order` (a short text
// that tells the order apart), " itens " and the keys separated by commas, each name at most 255 bytes (the
// spooler's limit for a name; 27 keys fit beside an order of some 30 bytes). Keys that do not fit in one name go
// on in the next one, so that a ticket of many items goes out as several jobs; each entry holds a name and how
// many of the keys, in order, it carries.
std::vector<std::pair<std::string, std::size_t>> TicketJobNames(std::string_view order,
                                                                const std::vector<std::string>& keys);

// A ticket item's key in its job names: a 40-bit digest of `identity` (FNV-1a, the same in every run and
// process) in 7 letters and digits.
std::string ItemKey(std::string_view identity);

// 64-bit FNV-1a of the bytes, as 16 hex digits.
std::string Fnv1aHex(std::string_view bytes);

// The jobs that a sending handed over before, looked up before a ticket is handed over again (after a crash
// between the hand-over and the marks of its items, say). The first question about a printer reads its
// queue's jobs once; the sending's later tickets for that printer use that reading.
class SpooledJobs {
public:
    explicit SpooledJobs(Printers& printers = Printers::Process()) : printers_(printers) {}

    // The newest job of that name on the printer's queue (see Printers::Jobs); throws PrintError when the
    // spooler does not answer.
    std::optional<PrintJob> Find(std::string_view printerName, std::string_view jobName);

    // For each of `keys`, the job on the printer's queue that carries that item of the order, if any: a job
    // named by TicketJobNames for `order` that lists it. A job carries a key as many times as its name
    // lists it, and each time answers one key asked, in this call or a later one of this object (two items
    // alike, entered in the same second, are two keys alike); the newest job answers first. Throws
    // PrintError when the spooler does not answer.
    std::vector<std::optional<PrintJob>> Carried(std::string_view printerName, std::string_view order,
                                                 const std::vector<std::string>& keys);
    // The keys of the order's items that are marked printed already, told before the first Carried: each
    // takes one listing of its key away from the jobs (the oldest first), so that a listing answers for an
    // item that is printed, not for a new item alike (two items without an entry time, say).
    void Printed(std::string_view order, const std::vector<std::string>& keys);

private:
    const std::vector<std::pair<std::string, PrintJob>>& JobsOf(std::string_view printerName);

    Printers& printers_;
    std::map<std::string, std::vector<std::pair<std::string, PrintJob>>, std::less<>> byPrinter_;
    // By printer and order: the jobs that carry each key and have not answered for one yet, oldest first.
    std::map<std::pair<std::string, std::string>, std::map<std::string, std::vector<PrintJob>>> carriers_;
    // By order: how many of its printed items have each key.
    std::map<std::string, std::map<std::string, std::size_t>, std::less<>> printed_;
};

} // namespace report

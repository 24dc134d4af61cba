#include "platform/report/Printers.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

namespace report {
namespace {

struct HttpClose {
    void operator()(http_t* h) const { httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

using Clock = std::chrono::steady_clock;

constexpr std::string_view kNoAnswer = "o serviço de impressão (CUPS) não responde";

// A connection of our own to the spooler (CUPS_SERVER or the system's) on which no call waits for good: each
// call that Timed() starts may wait for the spooler until `wait` has passed. The library's waits last the time
// left to that; when one ends without news, the library asks its time-out callback, which lets it wait the rest.
// The time left is also what the library allows a pause within an answer, which it waits out without asking
// (a busy spooler may send an answer's head and its body apart). A frozen spooler still takes connections and
// requests into its socket's backlog; it never answers them.
class Link {
public:
    explicit Link(std::chrono::milliseconds wait)
        : wait_(std::max(wait, std::chrono::milliseconds(1))),
          http_(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                             static_cast<int>(wait_.count()), nullptr)) {
        if (http_) Arm();
    }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    explicit operator bool() const { return http_ != nullptr; }

    // The connection, for one call whose time starts now.
    http_t* Timed() {
        deadline_ = Clock::now() + wait_;
        timedOut_ = false;
        asked_ = true;
        Arm();
        return http_.get();
    }

    // Whether the last call ended without the spooler's answer: it ran out of time, or the connection broke
    // before the spooler's status came (the library marks a broken read as an error, but leaves a failed write,
    // such as the end of a document, at the request's "continue").
    bool Broken() const {
        return timedOut_ || (asked_ && httpGetStatus(http_.get()) < HTTP_STATUS_OK);
    }

    // Why the last call got no answer, in the user's words.
    std::string Lost() const {
        if (timedOut_ || Clock::now() >= deadline_) return std::string(kNoAnswer);
        const int error = httpError(http_.get());
        return "a conexão com o serviço de impressão caiu" +
               (error ? " (" + std::system_category().message(error) + ")" : std::string());
    }

private:
    // The library's next waits last the time left to the deadline (1 ms at least: the library takes no
    // time-out of 0).
    void Arm() {
        const auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()),
                                   std::chrono::milliseconds(1));
        httpSetTimeout(http_.get(), static_cast<double>(left.count()) / 1000.0, &Link::Waited, this);
    }

    static int Waited(http_t*, void* self) {
        auto& link = *static_cast<Link*>(self);
        if (Clock::now() < link.deadline_) {
            link.Arm();
            return 1;
        }
        link.timedOut_ = true;
        return 0;
    }

    std::chrono::milliseconds wait_;
    Http http_;
    Clock::time_point deadline_ = Clock::now() + wait_;
    bool timedOut_ = false;
    bool asked_ = false;
};

std::string Fail(std::string_view printer, std::string_view reason) {
    return "Não foi possível imprimir em \"" + std::string(printer) + "\": " + std::string(reason) + ".";
}

std::string Shown(const PrinterInfo& p) { return p.description.empty() ? p.name : p.description; }

std::string CupsReason() {
    const char* text = cupsLastErrorString();
    return text && *text ? text : "erro desconhecido";
}

// Lower case of ASCII letters and of the accented Latin letters (U+00C0..U+00DE but U+00D7) in UTF-8.
std::string Folded(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < s.size()) {
            const unsigned char d = static_cast<unsigned char>(s[i + 1]);
            out += static_cast<char>(c);
            out += static_cast<char>(d >= 0x80 && d <= 0x9E && d != 0x97 ? d + 0x20 : d);
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Why the spooler refused a job, in the user's words.
std::string Refusal(ipp_status_t status = cupsLastError()) {
    switch (status) {
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
        return "a impressora não está aceitando trabalhos no serviço de impressão";
    case IPP_STATUS_ERROR_NOT_FOUND:
        return "a impressora não existe mais no serviço de impressão";
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
        return "o serviço de impressão (CUPS) não responde";
    default:
        return "o serviço de impressão recusou o trabalho (" + CupsReason() + ")";
    }
}

struct IppDelete {
    void operator()(ipp_t* r) const { ippDelete(r); }
};
using Ipp = std::unique_ptr<ipp_t, IppDelete>;

// One IPP request on our connection, asking for the named attributes of a printer or a job.
Ipp Ask(Link& link, ipp_op_t op, const char* uriName, const std::string& resource,
        std::initializer_list<const char*> attributes) {
    ipp_t* request = ippNewRequest(op);
    char uri[HTTP_MAX_URI];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, resource.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri);
    const std::vector<const char*> names(attributes);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(names.size()),
                  nullptr, names.data());
    Ipp response(cupsDoRequest(link.Timed(), request, "/"));   // frees the request
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) return nullptr;
    return response;
}

std::string Text(ipp_t* response, const char* name) {
    ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_ZERO);
    const char* text = a ? ippGetString(a, 0, nullptr) : nullptr;
    return text ? text : "";
}

// Why a queue keeps its jobs without printing them, in the user's words; empty when it prints them. A queue
// that someone disabled (cupsdisable) is stopped, with "paused" among its reasons.
std::string QueuePaused(Link& link, const std::string& queue, const std::string& shown) {
    Ipp response = Ask(link, IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", "/printers/" + queue,
                       {"printer-state", "printer-state-reasons"});
    if (!response) return {};
    ipp_attribute_t* state = ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM);
    bool paused = state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
    if (ipp_attribute_t* reasons = ippFindAttribute(response.get(), "printer-state-reasons", IPP_TAG_KEYWORD))
        for (int i = 0; i < ippGetCount(reasons); ++i)
            if (const char* r = ippGetString(reasons, i, nullptr); r && std::string_view(r) == "paused") paused = true;
    if (!paused) return {};
    return "A impressora \"" + shown +
           "\" está pausada: o pedido fica na fila de impressão até que alguém a libere.";
}

std::string JobHeld(const std::string& shown) {
    return "A impressora \"" + shown +
           "\" está retendo os trabalhos: o pedido fica na fila de impressão até que alguém o libere.";
}

// Whether the queue drops a job that its printer fails ("abort-job"); nothing when the spooler did not say.
// A queue that stops the printer or retries keeps the job queued until it prints.
std::optional<bool> ReadDropsFailedJobs(Link& link, const std::string& queue) {
    Ipp response = Ask(link, IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", "/printers/" + queue,
                       {"printer-error-policy"});
    if (!response) return std::nullopt;
    const std::string policy = Text(response.get(), "printer-error-policy");
    if (policy.empty()) return std::nullopt;
    return policy == "abort-job";
}

// A job as Confirm sees it: settled, with its failure text when it was lost and why it waits when the spooler
// keeps it without printing it.
struct Look {
    bool settled = false;
    std::string failure;
    std::string waiting;
};

Look LookAt(Link& link, const PrintJob& job) {
    Ipp response = Ask(link, IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", "/jobs/" + std::to_string(job.id),
                       {"job-state", "job-printer-state-message"});
    // A job the spooler no longer knows was purged from its history after it ended, and a spooler that stopped
    // answering keeps what it took: nothing to tell.
    if (!response) return {true, {}, {}};
    ipp_attribute_t* state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
    if (!state) return {true, {}, {}};
    std::string detail = Text(response.get(), "job-printer-state-message");
    detail = detail.empty() ? "" : " (" + detail + ")";
    switch (static_cast<ipp_jstate_t>(ippGetInteger(state, 0))) {
    case IPP_JSTATE_COMPLETED:
        return {true, {}, {}};
    case IPP_JSTATE_HELD:
        return {true, {}, JobHeld(job.printer)};   // held until released: the spooler keeps it
    case IPP_JSTATE_PENDING: {
        // Behind a stopped (disabled) printer nothing happens before someone starts it again; the job stays
        // queued.
        std::string paused = QueuePaused(link, job.queue, job.printer);
        const bool settled = !paused.empty();
        return {settled, {}, std::move(paused)};
    }
    case IPP_JSTATE_PROCESSING:
        // Past its device's opening; a queue that keeps failed jobs keeps this one if its printer fails.
        return {!job.dropsFailed, {}, {}};
    case IPP_JSTATE_STOPPED:
        // The spooler gave up on it (the printer's device or a filter failed) and leaves it so: cancelled,
        // so that a later restart does not print it after its items were printed again.
        cupsCancelJob2(link.Timed(), job.queue.c_str(), job.id, 0);
        return {true, Fail(job.printer, "a impressora falhou e o trabalho não foi impresso" + detail), {}};
    case IPP_JSTATE_ABORTED:
        return {true, Fail(job.printer, "a impressora falhou e o serviço de impressão descartou o trabalho" + detail),
                {}};
    case IPP_JSTATE_CANCELED:
        return {true, Fail(job.printer, "o trabalho foi cancelado no serviço de impressão"), {}};
    }
    return {true, {}, {}};
}

// The reason that an IPP answer gives: its status message, else its status.
std::string Reason(ipp_t* answer) {
    const std::string message = Text(answer, "status-message");
    return message.empty() ? ippErrorString(ippGetStatusCode(answer)) : message;
}

// The installed printers, as the spooler lists them.
std::vector<PrinterInfo> ReadPrinters(std::string_view forPrinter, std::chrono::milliseconds wait) {
    Link link(wait);
    if (!link) throw PrintError(Fail(forPrinter, kNoAnswer));
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(link.Timed(), &dests);
    const ipp_status_t status = cupsLastError();
    std::vector<PrinterInfo> list;
    for (int i = 0; i < n; ++i) {
        if (dests[i].instance) continue;
        const char* info = cupsGetOption("printer-info", dests[i].num_options, dests[i].options);
        list.push_back({dests[i].name, info ? info : "", dests[i].is_default != 0});
    }
    cupsFreeDests(n, dests);
    // A failed read is not a list: the next print asks again.
    if (n == 0 && link.Broken()) throw PrintError(Fail(forPrinter, link.Lost()));
    if (n == 0 && status >= IPP_STATUS_ERROR_BAD_REQUEST && status != IPP_STATUS_ERROR_NOT_FOUND)
        throw PrintError(Fail(forPrinter, "o serviço de impressão (CUPS) não respondeu à lista de impressoras (" +
                                              CupsReason() + ")"));
    return list;
}

// Create-Job on the queue, named `title`: the job's id. Throws PrintError with the spooler's reason, or with
// why no answer came.
int CreateJob(Link& link, const std::string& queue, const std::string& title, const std::string& shown) {
    const std::string resource = "/printers/" + queue;
    char uri[HTTP_MAX_URI];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, resource.c_str());
    ipp_t* request = ippNewRequest(IPP_OP_CREATE_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title.c_str());
    Ipp answer(cupsDoRequest(link.Timed(), request, resource.c_str()));   // frees the request
    if (!answer) throw PrintError(Fail(shown, link.Broken() ? link.Lost() : Refusal()));
    if (const ipp_status_t status = ippGetStatusCode(answer.get()); status > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw PrintError(Fail(shown, Refusal(status)));
    ipp_attribute_t* id = ippFindAttribute(answer.get(), "job-id", IPP_TAG_INTEGER);
    if (!id || ippGetInteger(id, 0) <= 0)
        throw PrintError(Fail(shown, "o serviço de impressão não informou o número do trabalho"));
    return ippGetInteger(id, 0);
}

// Cancels a job that the spooler may hold with part of its document or without its answer, on a connection
// of its own (the job's may be broken). A spooler that does not answer in time keeps it.
void Cancel(const std::string& queue, int id, std::chrono::milliseconds wait) {
    Link link(wait);
    if (link) cupsCancelJob2(link.Timed(), queue.c_str(), id, 0);
}

} // namespace

bool SamePrinterName(std::string_view a, std::string_view b) { return Folded(a) == Folded(b); }

Printers& Printers::Process() {
    static Printers printers;
    return printers;
}

// The list is read outside the lock: a spooler that is slow to answer holds up only the prints that need
// the list, and each of them for its own wait.
void Printers::ReadList(std::string_view forPrinter) {
    {
        std::lock_guard lock(mutex_);
        if (list_) return;
    }
    std::vector<PrinterInfo> list = ReadPrinters(forPrinter, SpoolerWait);
    std::lock_guard lock(mutex_);
    if (!list_) list_ = std::move(list);
}

std::vector<PrinterInfo> Printers::List() {
    ReadList("");
    std::lock_guard lock(mutex_);
    return *list_;
}

PrinterInfo Printers::Select(std::string_view printerName) {
    ReadList(printerName);
    std::lock_guard lock(mutex_);
    const auto& list = *list_;
    if (list.empty()) throw PrintError(Fail(printerName, "nenhuma impressora instalada no servidor"));
    for (const PrinterInfo& p : list) {
        if (SamePrinterName(p.name, printerName) || (!p.description.empty() && SamePrinterName(p.description, printerName))) {
            current_ = p;
            return p;
        }
    }
    if (!current_) {
        for (const PrinterInfo& p : list)
            if (p.isDefault) current_ = p;
    }
    if (!current_)
        throw PrintError(Fail(printerName, "não há impressora com esse nome nem impressora padrão no servidor"));
    return *current_;
}

PrintJob Printers::Submit(std::string_view printerName, std::string_view title, std::string_view pdf) {
    const PrinterInfo printer = Select(printerName);
    const std::string shown = Shown(printer);
    Link link(SpoolerWait);
    if (!link) throw PrintError(Fail(shown, kNoAnswer));

    const std::string jobTitle(title);
    const int id = CreateJob(link, printer.name, jobTitle, shown);

    // Past Create-Job a failure leaves a job without its document, or one that the spooler may have taken
    // whole when its answer did not come: cancelled, so that it cannot print besides the next sending's ticket.
    auto abandon = [&](const std::string& reason) {
        Cancel(printer.name, id, SpoolerWait);
        return PrintError(Fail(shown, reason));
    };
    const std::string resource = "/printers/" + printer.name;
    // The reason of an answer other than the go-ahead for the rest of the document.
    auto stopped = [&](http_status_t status) {
        if (status == HTTP_STATUS_ERROR || link.Broken()) return link.Lost();
        if (status == HTTP_STATUS_OK) {   // the spooler answered early: its reason is in the answer
            Ipp answer(cupsGetResponse(link.Timed(), resource.c_str()));
            return answer ? "o serviço de impressão não aceitou o documento (" + Reason(answer.get()) + ")"
                          : link.Lost();
        }
        return "o serviço de impressão não aceitou o documento (" + std::string(httpStatus(status)) + ")";
    };
    if (const http_status_t s = cupsStartDocument(link.Timed(), printer.name.c_str(), id, jobTitle.c_str(),
                                                  CUPS_FORMAT_PDF, 1);
        s != HTTP_STATUS_CONTINUE)
        throw abandon(stopped(s));
    if (const http_status_t s = cupsWriteRequestData(link.Timed(), pdf.data(), pdf.size()); s != HTTP_STATUS_CONTINUE)
        throw abandon(stopped(s));
    // The answer to the whole document. Any successful status counts: "ok, some attributes ignored or
    // substituted" still means the job was taken.
    Ipp answer(cupsGetResponse(link.Timed(), resource.c_str()));
    if (!answer)
        throw abandon(link.Broken() ? link.Lost()
                                    : "o serviço de impressão não aceitou o documento (" + CupsReason() + ")");
    if (ippGetStatusCode(answer.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw abandon("o serviço de impressão não aceitou o documento (" + Reason(answer.get()) + ")");
    answer.reset();

    // The queue's error policy, asked once per queue; a queue that does not say is watched to the end.
    std::optional<bool> drops;
    {
        std::lock_guard lock(mutex_);
        if (auto it = dropsFailedJobs_.find(printer.name); it != dropsFailedJobs_.end()) drops = it->second;
    }
    if (!drops) {
        drops = ReadDropsFailedJobs(link, printer.name);
        if (drops) {
            std::lock_guard lock(mutex_);
            dropsFailedJobs_.emplace(printer.name, *drops);
        }
    }
    return PrintJob{printer.name, id, shown, drops.value_or(true)};
}

std::vector<std::string> Printers::Confirm(const std::vector<PrintJob>& jobs) {
    std::vector<std::string> failures;
    for (Outcome& o : Watch(jobs)) failures.push_back(std::move(o.failure));
    return failures;
}

std::vector<Printers::Outcome> Printers::Watch(const std::vector<PrintJob>& jobs) {
    std::vector<Outcome> outcomes(jobs.size());
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].id > 0) open.push_back(i);
    if (open.empty()) return outcomes;
    // A spooler gone or silent since it took the jobs keeps them on disk: nothing more to learn.
    Link link(SpoolerWait);
    if (!link) return outcomes;

    const auto deadline = Clock::now() + JobWatch;
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        std::erase_if(open, [&](std::size_t i) {
            if (link.Broken()) return true;
            Look o = LookAt(link, jobs[i]);
            outcomes[i] = {std::move(o.failure), std::move(o.waiting)};
            return o.settled;
        });
        const auto now = Clock::now();
        if (open.empty() || now >= deadline) break;
        // Soon at first (a device that cannot be opened fails the job at once), then every 10 ms: a ticket
        // takes the spooler some 15 to 30 ms.
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 3 / 2, std::chrono::milliseconds(10));
    }
    // Still queued or printing when the time is up: the spooler has it.
    return outcomes;
}

PrintJob Printers::Print(std::string_view printerName, std::string_view title, std::string_view pdf) {
    PrintJob job = Submit(printerName, title, pdf);
    if (std::string failure = Confirm({job}).front(); !failure.empty()) throw PrintError(failure);
    return job;
}

namespace {

// A request about a queue's or a job's jobs, made as their owner: the spooler shows a job's name to its
// owner only.
ipp_t* JobsRequest(ipp_op_t op, const char* uriName, const std::string& resource,
                   std::initializer_list<const char*> attributes) {
    ipp_t* request = ippNewRequest(op);
    char uri[HTTP_MAX_URI];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, resource.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (op == IPP_OP_GET_JOBS) ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    const std::vector<const char*> names(attributes);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(names.size()),
                  nullptr, names.data());
    return request;
}

// A job as the spooler tells it.
struct JobState {
    int id = 0;
    std::string name;
    int state = 0;
    bool incoming = false;   // still waiting for its document ("job-incoming")
};

// The job's attributes of one group of a Get-Jobs or Get-Job-Attributes answer, from `a` on; returns the
// attribute after the group.
ipp_attribute_t* ReadJob(ipp_t* response, ipp_attribute_t* a, JobState& job) {
    for (; a && ippGetGroupTag(a) == IPP_TAG_JOB && ippGetName(a); a = ippNextAttribute(response)) {
        const std::string_view n(ippGetName(a));
        if (n == "job-id") {
            job.id = ippGetInteger(a, 0);
        } else if (n == "job-state") {
            job.state = ippGetInteger(a, 0);
        } else if (n == "job-name") {
            job.name = ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "";
        } else if (n == "job-state-reasons") {
            for (int i = 0; i < ippGetCount(a); ++i)
                if (const char* r = ippGetString(a, i, nullptr); r && std::string_view(r) == "job-incoming")
                    job.incoming = true;
        }
    }
    return a;
}

// One job by its id, with attributes that only its stored copy holds, so that a job whose attributes the
// spooler has put away since it ended still tells its name. Empty when the spooler knows no such job.
std::optional<JobState> AskJob(Link& link, int id, const std::string& shown) {
    Ipp answer(cupsDoRequest(link.Timed(),
                             JobsRequest(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", "/jobs/" + std::to_string(id),
                                         {"job-id", "job-name", "job-state", "job-state-reasons",
                                          "job-originating-user-name", "document-format"}),
                             "/"));
    if (!answer && link.Broken()) throw PrintError(Fail(shown, link.Lost()));
    const ipp_status_t status = answer ? ippGetStatusCode(answer.get()) : cupsLastError();
    if (status == IPP_STATUS_ERROR_NOT_FOUND) return std::nullopt;
    if (!answer || status > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw PrintError(Fail(shown, "o serviço de impressão não informou o trabalho (" + CupsReason() + ")"));
    JobState job;
    for (ipp_attribute_t* a = ippFirstAttribute(answer.get()); a; a = ippNextAttribute(answer.get()))
        if (ippGetGroupTag(a) == IPP_TAG_JOB) {
            ReadJob(answer.get(), a, job);
            break;
        }
    job.id = id;
    return job;
}

// Every job of the queue (of the whole spooler when `queue` is empty), in every state.
std::vector<JobState> ListJobs(Link& link, const std::string& queue, const std::string& shown) {
    Ipp response(cupsDoRequest(link.Timed(),
                               JobsRequest(IPP_OP_GET_JOBS, "printer-uri", queue.empty() ? "/" : "/printers/" + queue,
                                           {"job-id", "job-name", "job-state", "job-state-reasons"}),
                               "/"));
    if (!response && link.Broken()) throw PrintError(Fail(shown, link.Lost()));
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw PrintError(Fail(shown, cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND
                                         ? "a impressora não existe mais no serviço de impressão"
                                         : "o serviço de impressão não informou os trabalhos da impressora (" +
                                               CupsReason() + ")"));
    std::vector<JobState> jobs;
    for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a;) {
        if (ippGetGroupTag(a) != IPP_TAG_JOB || !ippGetName(a)) {
            a = ippNextAttribute(response.get());   // a separator or another group
            continue;
        }
        JobState job;
        a = ReadJob(response.get(), a, job);
        if (job.id > 0) jobs.push_back(std::move(job));
    }
    return jobs;
}

// Cancels the job, by its own address. A spooler that does not answer in time keeps it.
void CancelJob(Link& link, int id) {
    ipp_t* request = ippNewRequest(IPP_OP_CANCEL_JOB);
    char uri[HTTP_MAX_URI];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                    ("/jobs/" + std::to_string(id)).c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    Ipp(cupsDoRequest(link.Timed(), request, "/jobs/"));   // frees the request
}

} // namespace

bool Printers::HasJob(const std::string& queue, int id, const std::string& name) {
    ++lookups_;
    const std::string shown = queue.empty() ? name : queue;
    Link link(SpoolerWait);
    if (!link) throw PrintError(Fail(shown, kNoAnswer));

    std::optional<JobState> job;
    if (id > 0) {
        job = AskJob(link, id, shown);
        // The spooler knows the id but names another job: not this hand-over's (a spooler set up anew).
        if (job && !job->name.empty() && job->name != name) job.reset();
    } else {
        for (JobState& j : ListJobs(link, queue, shown)) {
            // Now and then a job that had just ended comes without its name: asked for alone, it tells it.
            if (j.name.empty() && !link.Broken())
                if (std::optional<JobState> one = AskJob(link, j.id, shown)) j = std::move(*one);
            if (j.name == name) job = std::move(j);
        }
    }
    if (!job) return false;
    switch (static_cast<ipp_jstate_t>(job->state)) {
    case IPP_JSTATE_COMPLETED:
        return true;
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED:
        return false;
    case IPP_JSTATE_STOPPED:
        CancelJob(link, job->id);
        return false;
    default:   // pending, held or printing: the spooler has it unless it still waits for its document
        if (!job->incoming) return true;
        CancelJob(link, job->id);
        return false;
    }
}

std::string Fnv1aHex(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

} // namespace report

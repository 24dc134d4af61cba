#include "platform/report/Printers.h"

#include <cups/cups.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <thread>

namespace report {
namespace {

struct HttpClose {
    void operator()(http_t* h) const { httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

// A connection of our own to the spooler (CUPS_SERVER or the system's); null when it does not answer.
Http Connect() {
    return Http(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr));
}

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
std::string Refusal() {
    switch (cupsLastError()) {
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
Ipp Ask(http_t* http, ipp_op_t op, const char* uriName, const std::string& resource,
        std::initializer_list<const char*> attributes) {
    ipp_t* request = ippNewRequest(op);
    char uri[HTTP_MAX_URI];
    httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, resource.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri);
    const std::vector<const char*> names(attributes);
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", static_cast<int>(names.size()),
                  nullptr, names.data());
    Ipp response(cupsDoRequest(http, request, "/"));   // frees the request
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) return nullptr;
    return response;
}

std::string Text(ipp_t* response, const char* name) {
    ipp_attribute_t* a = ippFindAttribute(response, name, IPP_TAG_ZERO);
    const char* text = a ? ippGetString(a, 0, nullptr) : nullptr;
    return text ? text : "";
}

bool PrinterStopped(http_t* http, const std::string& queue) {
    Ipp response = Ask(http, IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", "/printers/" + queue, {"printer-state"});
    ipp_attribute_t* state = response ? ippFindAttribute(response.get(), "printer-state", IPP_TAG_ENUM) : nullptr;
    return state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
}

// Whether the queue drops a job that its printer fails ("abort-job"); nothing when the spooler did not say.
// A queue that stops the printer or retries keeps the job queued until it prints.
std::optional<bool> ReadDropsFailedJobs(http_t* http, const std::string& queue) {
    Ipp response = Ask(http, IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", "/printers/" + queue,
                       {"printer-error-policy"});
    if (!response) return std::nullopt;
    const std::string policy = Text(response.get(), "printer-error-policy");
    if (policy.empty()) return std::nullopt;
    return policy == "abort-job";
}

// A job as Confirm sees it: settled, with its failure text when it was lost.
struct Outcome {
    bool settled = false;
    std::string failure;
};

Outcome LookAt(http_t* http, const PrintJob& job) {
    Ipp response = Ask(http, IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", "/jobs/" + std::to_string(job.id),
                       {"job-state", "job-printer-state-message"});
    // A job the spooler no longer knows was purged from its history after it ended: nothing to tell.
    if (!response) return {true, {}};
    ipp_attribute_t* state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
    if (!state) return {true, {}};
    std::string detail = Text(response.get(), "job-printer-state-message");
    detail = detail.empty() ? "" : " (" + detail + ")";
    switch (static_cast<ipp_jstate_t>(ippGetInteger(state, 0))) {
    case IPP_JSTATE_COMPLETED:
        return {true, {}};
    case IPP_JSTATE_HELD:
        return {true, {}};   // held until released: the spooler keeps it
    case IPP_JSTATE_PENDING:
        // Behind a stopped (disabled) printer nothing happens before someone starts it again; the job stays
        // queued.
        return {PrinterStopped(http, job.queue), {}};
    case IPP_JSTATE_PROCESSING:
        // Past its device's opening; a queue that keeps failed jobs keeps this one if its printer fails.
        return {!job.dropsFailed, {}};
    case IPP_JSTATE_STOPPED:
        // The spooler gave up on it (the printer's device or a filter failed) and leaves it so: cancelled,
        // so that a later restart does not print it after its items were printed again.
        cupsCancelJob2(http, job.queue.c_str(), job.id, 0);
        return {true, Fail(job.printer, "a impressora falhou e o trabalho não foi impresso" + detail)};
    case IPP_JSTATE_ABORTED:
        return {true, Fail(job.printer, "a impressora falhou e o serviço de impressão descartou o trabalho" + detail)};
    case IPP_JSTATE_CANCELED:
        return {true, Fail(job.printer, "o trabalho foi cancelado no serviço de impressão")};
    }
    return {true, {}};
}

} // namespace

bool SamePrinterName(std::string_view a, std::string_view b) { return Folded(a) == Folded(b); }

Printers& Printers::Process() {
    static Printers printers;
    return printers;
}

const std::vector<PrinterInfo>& Printers::ListLocked(std::string_view forPrinter) {
    if (list_) return *list_;
    Http http = Connect();
    if (!http) throw PrintError(Fail(forPrinter, "o serviço de impressão (CUPS) não responde"));
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(http.get(), &dests);
    const ipp_status_t status = cupsLastError();
    std::vector<PrinterInfo> list;
    for (int i = 0; i < n; ++i) {
        if (dests[i].instance) continue;
        const char* info = cupsGetOption("printer-info", dests[i].num_options, dests[i].options);
        list.push_back({dests[i].name, info ? info : "", dests[i].is_default != 0});
    }
    cupsFreeDests(n, dests);
    // A failed read is not a list: the next print asks again.
    if (n == 0 && status >= IPP_STATUS_ERROR_BAD_REQUEST && status != IPP_STATUS_ERROR_NOT_FOUND)
        throw PrintError(Fail(forPrinter, "o serviço de impressão (CUPS) não respondeu à lista de impressoras (" +
                                              CupsReason() + ")"));
    list_ = std::move(list);
    return *list_;
}

std::vector<PrinterInfo> Printers::List() {
    std::lock_guard lock(mutex_);
    return ListLocked("");
}

PrinterInfo Printers::Select(std::string_view printerName) {
    std::lock_guard lock(mutex_);
    const auto& list = ListLocked(printerName);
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
    Http http = Connect();
    if (!http) throw PrintError(Fail(shown, "o serviço de impressão (CUPS) não responde"));

    const std::string jobTitle(title);
    const int id = cupsCreateJob(http.get(), printer.name.c_str(), jobTitle.c_str(), 0, nullptr);
    if (id <= 0) throw PrintError(Fail(shown, Refusal()));

    auto abandon = [&](std::string reason) {
        cupsCancelJob2(http.get(), printer.name.c_str(), id, 0);
        return PrintError(Fail(shown, reason));
    };
    if (cupsStartDocument(http.get(), printer.name.c_str(), id, jobTitle.c_str(), CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE)
        throw abandon("o serviço de impressão não aceitou o documento (" + CupsReason() + ")");
    if (cupsWriteRequestData(http.get(), pdf.data(), pdf.size()) != HTTP_STATUS_CONTINUE)
        throw abandon("o envio do documento foi interrompido (" + CupsReason() + ")");
    // Any successful status counts: "ok, some attributes ignored or substituted" still means the job was taken.
    if (cupsFinishDocument(http.get(), printer.name.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw abandon("o serviço de impressão não aceitou o documento (" + CupsReason() + ")");

    // The queue's error policy, asked once per queue; a queue that does not say is watched to the end.
    std::optional<bool> drops;
    {
        std::lock_guard lock(mutex_);
        if (auto it = dropsFailedJobs_.find(printer.name); it != dropsFailedJobs_.end()) drops = it->second;
    }
    if (!drops) {
        drops = ReadDropsFailedJobs(http.get(), printer.name);
        if (drops) {
            std::lock_guard lock(mutex_);
            dropsFailedJobs_.emplace(printer.name, *drops);
        }
    }
    return PrintJob{printer.name, id, shown, drops.value_or(true)};
}

std::vector<std::string> Printers::Confirm(const std::vector<PrintJob>& jobs) {
    std::vector<std::string> failures(jobs.size());
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < jobs.size(); ++i)
        if (jobs[i].id > 0) open.push_back(i);
    if (open.empty()) return failures;
    // A spooler gone since it took the jobs keeps them on disk: nothing more to learn.
    Http http = Connect();
    if (!http) return failures;

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + JobWatch;
    auto pause = std::chrono::milliseconds(2);
    for (;;) {
        std::erase_if(open, [&](std::size_t i) {
            Outcome o = LookAt(http.get(), jobs[i]);
            failures[i] = std::move(o.failure);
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
    return failures;
}

PrintJob Printers::Print(std::string_view printerName, std::string_view title, std::string_view pdf) {
    PrintJob job = Submit(printerName, title, pdf);
    if (std::string failure = Confirm({job}).front(); !failure.empty()) throw PrintError(failure);
    return job;
}

} // namespace report

namespace report {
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

} // namespace

std::vector<std::pair<std::string, PrintJob>> Printers::Jobs(std::string_view printerName) {
    const PrinterInfo printer = Select(printerName);
    const std::string shown = Shown(printer);
    Http http = Connect();
    if (!http) throw PrintError(Fail(shown, "o serviço de impressão (CUPS) não responde"));

    // The name and state of every job that the queue keeps: the spooler answers them from memory, so the
    // cost stays small with a long history (a few ms for 500 jobs; with the library's cupsGetJobs2, which
    // asks for stored attributes too, some 250 ms once the spooler has put the ended jobs away).
    Ipp response(cupsDoRequest(http.get(), JobsRequest(IPP_OP_GET_JOBS, "printer-uri", "/printers/" + printer.name,
                                                       {"job-id", "job-name", "job-state"}), "/"));
    if (!response || ippGetStatusCode(response.get()) > IPP_STATUS_OK_EVENTS_COMPLETE)
        throw PrintError(Fail(shown, cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND
                                         ? "a impressora não existe mais no serviço de impressão"
                                         : "o serviço de impressão não informou os trabalhos da impressora (" +
                                               CupsReason() + ")"));

    std::optional<bool> drops;
    {
        std::lock_guard lock(mutex_);
        if (auto it = dropsFailedJobs_.find(printer.name); it != dropsFailedJobs_.end()) drops = it->second;
    }
    if (!drops) {
        drops = ReadDropsFailedJobs(http.get(), printer.name);
        if (drops) {
            std::lock_guard lock(mutex_);
            dropsFailedJobs_.emplace(printer.name, *drops);
        }
    }

    // One group of attributes per job, in the response's order.
    std::vector<std::pair<std::string, PrintJob>> jobs;
    int id = 0, state = 0;
    std::string name;
    auto keep = [&] {
        if (id > 0 && state != IPP_JSTATE_CANCELED && state != IPP_JSTATE_ABORTED)
            jobs.emplace_back(name, PrintJob{printer.name, id, shown, drops.value_or(true)});
        id = state = 0;
        name.clear();
    };
    for (ipp_attribute_t* a = ippFirstAttribute(response.get()); a; a = ippNextAttribute(response.get())) {
        const char* attribute = ippGetName(a);
        if (ippGetGroupTag(a) != IPP_TAG_JOB || !attribute) {
            keep();   // a separator or another group ends a job's attributes
            continue;
        }
        const std::string_view n(attribute);
        if (n == "job-id") id = ippGetInteger(a, 0);
        else if (n == "job-state") state = ippGetInteger(a, 0);
        else if (n == "job-name") name = ippGetString(a, 0, nullptr) ? ippGetString(a, 0, nullptr) : "";
    }
    keep();
    // Now and then a job that had just ended comes without its name (its attributes not in memory, it
    // seems). Asked for alone, with attributes that only its stored copy holds, it tells its name.
    for (auto& [jobName, job] : jobs) {
        if (!jobName.empty()) continue;
        Ipp one(cupsDoRequest(http.get(),
                              JobsRequest(IPP_OP_GET_JOB_ATTRIBUTES, "job-uri", "/jobs/" + std::to_string(job.id),
                                          {"job-name", "job-state", "job-originating-user-name", "document-format"}),
                              "/"));
        if (!one || ippGetStatusCode(one.get()) > IPP_STATUS_OK_EVENTS_COMPLETE) continue;
        ipp_attribute_t* ended = ippFindAttribute(one.get(), "job-state", IPP_TAG_ENUM);
        const int now = ended ? ippGetInteger(ended, 0) : 0;
        if (now == IPP_JSTATE_CANCELED || now == IPP_JSTATE_ABORTED) continue;
        jobName = Text(one.get(), "job-name");
    }
    return jobs;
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

std::string JobName(std::string_view readable, std::string_view start) {
    constexpr std::size_t limit = 255;
    if (readable.size() <= limit) return std::string(readable);
    // The start, cut at a whole UTF-8 character, then the digest.
    const std::string digest = " #" + Fnv1aHex(readable);
    std::size_t keep = std::min(start.size(), limit - digest.size());
    while (keep > 0 && keep < start.size() && (static_cast<unsigned char>(start[keep]) & 0xC0) == 0x80) --keep;
    return std::string(start.substr(0, keep)) + digest;
}

std::optional<PrintJob> SpooledJobs::Find(std::string_view printerName, std::string_view jobName) {
    auto it = byPrinter_.find(printerName);
    if (it == byPrinter_.end()) it = byPrinter_.emplace(std::string(printerName), printers_.Jobs(printerName)).first;
    std::optional<PrintJob> found;
    for (const auto& [name, job] : it->second)
        if (name == jobName && (!found || job.id > found->id)) found = job;
    return found;
}

} // namespace report

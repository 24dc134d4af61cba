#include "platform/report/Printers.h"

#include <cups/cups.h>

#include <memory>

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

PrintJob Printers::Print(std::string_view printerName, std::string_view title, std::string_view pdf) {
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
    return PrintJob{printer.name, id};
}

} // namespace report

#pragma once
// A layout with the printer it goes to: prepared from the current content of its record sets and printed
// without a dialog.
#include <string>
#include <string_view>

#include "common/DateTime.h"
#include "platform/report/Layout.h"
#include "platform/report/Printers.h"

namespace report {

class Report {
public:
    Report() = default;
    explicit Report(Layout l) : layout(std::move(l)) {}

    Layout layout;
    // Kept from one print to the next; a name that no printer has prints on the current printer.
    std::string PrinterName = "Default";

    // The layout over its record sets' current content, as a PDF file.
    std::string PreparePdf(const DateTime& preparedAt = DateTime::Now()) const;

    // Prepares and hands the PDF to the spooler (see Printers::Print). Throws PrintError when the spooler does
    // not take the job or loses it; nothing is shown on the server.
    PrintJob Print(std::string_view title, Printers& printers = Printers::Process()) const;
    // Prepares and hands the PDF to the spooler without waiting for what becomes of it (see Printers::Submit,
    // and Printers::Confirm for the jobs of several such prints at once).
    PrintJob Submit(std::string_view title, Printers& printers = Printers::Process()) const;
};

} // namespace report

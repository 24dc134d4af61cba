/*
 * Each print prepares the layout again into a PDF, stamped with the current time, and hands it to
 * the spooler under PrinterName, with or without waiting.
 */
#include "platform/report/Report.h"

#include "platform/report/Render.h"

namespace report {

std::string Report::PreparePdf(const DateTime& preparedAt) const {
    return WritePdf(Prepare(layout, preparedAt));
}

PrintJob Report::Print(std::string_view title, Printers& printers) const {
    const std::string pdf = PreparePdf();
    return printers.Print(PrinterName, title, pdf);
}

PrintJob Report::Submit(std::string_view title, Printers& printers) const {
    const std::string pdf = PreparePdf();
    return printers.Submit(PrinterName, title, pdf);
}

} // namespace report

#pragma once
// Preparing a layout into pages (text resolved, bands measured and placed) and writing the pages as PDF.
#include <string>
#include <vector>

#include "common/DateTime.h"
#include "platform/report/Layout.h"

namespace report {

struct PlacedBox {
    Box box;            // geometry and style; `text` is left empty, the resolved text is below
    std::string text;
    double height = 0;  // the box's height after growing ("fits")
};

struct PlacedBand {
    double top = 0;     // millimetres from the top of the page
    double height = 0;
    std::vector<PlacedBox> boxes;
};

struct Page {
    double width = 0, height = 0;   // millimetres
    std::vector<PlacedBand> bands;
};

struct Document {
    PageSetup setup;
    std::vector<Page> pages;
};

// Runs the bands over the current content of the layout's record sets (moving the data bands' sets).
// `preparedAt` is what the date-and-time element shows.
Document Prepare(const Layout& layout, const DateTime& preparedAt);

// The pages as a PDF file.
std::string WritePdf(const Document& document);

} // namespace report

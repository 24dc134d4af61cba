// The banded report engine: band rules, growing and cut text, formats, pages; read back from the PDF.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "PrintTestSupport.h"
#include "platform/report/Format.h"
#include "platform/report/Render.h"
#include "platform/report/Report.h"

using namespace report;
using print_test::PdfText;
using print_test::Squeezed;

namespace {

// Fixed moment handed to Prepare and PreparePdf, so PrintedAt always yields the text the tests
// expect, "07/03/2026 - 09:05:04".
const DateTime kAt{2026, 3, 7, 9, 5, 4, 0};

// KEY is stored as a Currency number, and an empty option becomes a null text, which prints as
// nothing.
MemRecordSet::Row Item(int key, const std::string& name, const std::string& option) {
    return {{"KEY", MemRecordSet::Num(Currency::FromInt(key))},
            {"NAME", MemRecordSet::Str(name)},
            {"OPT", option.empty() ? MemRecordSet::NullText() : MemRecordSet::Str(option)}};
}

// Every band's texts, one line per band, boxes joined by " | ", pages separated by "--".
std::string Outline(const Document& doc) {
    // Boxes with empty text are skipped, so a band whose boxes are all empty still adds an empty
    // line, and the band count stays visible.
    std::string out;
    for (std::size_t p = 0; p < doc.pages.size(); ++p) {
        if (p) out += "--\n";
        for (const PlacedBand& band : doc.pages[p].bands) {
            std::string line;
            for (const PlacedBox& box : band.boxes) {
                if (box.text.empty()) continue;
                if (!line.empty()) line += " | ";
                line += box.text;
            }
            out += line + "\n";
        }
    }
    return out;
}

} // namespace

// Grouping compares each row's key only with the row just before it, so the fourth row (key 1
// after key 2) opens a new "Suco x1" group. The title prints once, and the unbound foot section
// prints once with its closing space.
TEST(ReportBands, TitleGroupDataSingleAndClosingSpaceInOrder) {
    MemRecordSet head({"MESA"});
    head.Append({{"MESA", MemRecordSet::Str("12")}});
    MemRecordSet items({"KEY", "NAME", "OPT"});
    items.Append(Item(1, "Suco", "sem gelo"));
    items.Append(Item(1, "Suco", "com limão"));
    items.Append(Item(2, "Pastel", ""));
    // Expected to print " ": the literal space stays while the null OPT adds nothing.
    items.Append(Item(1, "Suco", "doce"));   // a key equal to an earlier run, but not to the row before

    Layout l;
    Section header;
    header.data = &head;
    header.title = Band{6, {At(0, 73, 2, 4).Text({Lit("PEDIDO")})}};
    header.band = Band{5, {At(0, 73, 0, 5).Text({Lit("MESA: "), Fld(head, "MESA")})}};
    Section lines;
    lines.kind = Section::Kind::Data;
    lines.data = &items;
    lines.group = Band{4, {At(0, 73, 0, 4).Text({Fld(items, "NAME"), Lit(" x"), Fld(items, "KEY")})}};
    lines.groupKey = "KEY";
    lines.band = Band{3, {At(2, 60, 0, 3).Text({Lit(" "), Fld(items, "OPT")})}};
    Section foot;
    foot.band = Band{5, {At(0, 73, 0, 5).Text({PrintedAt()})}};
    foot.closingSpace = 5;
    l.sections = {header, lines, foot};

    const Document doc = Prepare(l, kAt);
    EXPECT_EQ(Outline(doc),
              "PEDIDO\n"
              "MESA: 12\n"
              "Suco x1\n"
              " sem gelo\n"
              " com limão\n"
              "Pastel x2\n"
              " \n"
              "Suco x1\n"
              " doce\n"
              "07/03/2026 - 09:05:04\n");
    ASSERT_EQ(doc.pages.size(), 1u);
    // Endless paper: top margin, the bands, the closing space, bottom margin.
    EXPECT_NEAR(doc.pages[0].height, 7 + 6 + 5 + 3 * 4 + 4 * 3 + 5 + 5 + 7, 0.01);
    EXPECT_TRUE(items.Eof());
    EXPECT_EQ(items.Text("OPT"), "doce");   // the last row stays current after its data band
}

// A data section over an empty record set prints neither its title, its rows nor its closing
// space. Fields of an empty set, and null numbers, print as zero in their format.
TEST(ReportBands, TitleOnlyWithRowsAndNullsPrintAsNothingOrZero) {
    MemRecordSet empty({"KEY", "NAME", "OPT", "VALUE"});
    MemRecordSet totals({"VALUE", "NAME"});
    // Only VALUE is set in this row, so NAME has no value and prints as nothing inside the
    // brackets.
    totals.Append({{"VALUE", MemRecordSet::NullNumber()}});

    Layout l;
    Section data;
    data.kind = Section::Kind::Data;
    data.data = &empty;
    data.title = Band{10, {At(0, 73, 0, 5).Text({Lit("HEADING "), Fld(empty, "NAME")})}};
    data.band = Band{3, {At(0, 73, 0, 3).Text({Lit("row")})}};
    data.closingSpace = 20;
    Section total;
    total.band = Band{6, {At(0, 30, 0, 3).Text({Lit("Total:")}),
                          At(40, 30, 0, 3).Text({Fld(empty, "VALUE", Format::Money2)}),
                          At(0, 30, 3, 3).Text({Lit("["), Fld(totals, "NAME"), Lit("]")}),
                          At(40, 30, 3, 3).Text({Fld(totals, "VALUE", Format::Fixed2)})}};
    l.sections = {data, total};

    const Document doc = Prepare(l, kAt);
    // Money2 on the empty set's VALUE gives "R$ 0,00", Fixed2 on the null number gives "0,00", and
    // the missing NAME leaves "[]".
    EXPECT_EQ(Outline(doc), "Total: | R$ 0,00 | [] | 0,00\n");
    // Top margin 7 plus the total band 6 plus bottom margin 7 = 20 mm.
    EXPECT_NEAR(doc.pages[0].height, 7 + 6 + 7, 0.01);   // no title, no rows, no closing space
}

TEST(ReportFormats, NumbersInEachFormat) {
    struct Case { std::int64_t raw; Format format; const char* text; };
    // Raw values carry four decimal places: 15000 is 1.5, and 12345678900 is 1234567.89. Money2
    // adds "R$ " and a dot between thousands, which Fixed2 lacks. The -50 case (-0.005) is
    // expected to print as "-R$ 0,01".
    const Case cases[] = {
        {20000, Format::None, "2"},          {15000, Format::None, "1,5"},
        {125000, Format::Fixed2, "12,50"},   {12345678900, Format::Fixed2, "1234567,89"},
        {12345000, Format::Money2, "R$ 1.234,50"}, {-50, Format::Money2, "-R$ 0,01"},
        {0, Format::Money2, "R$ 0,00"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatNumber(Currency::FromRaw(c.raw), c.format), c.text) << c.text;
    EXPECT_EQ(PrintedAtText(kAt), "07/03/2026 - 09:05:04");
}

// Boxes without Fits keep their band's height and cut the text at the box's bottom. At size 8, a 5
// mm box shows one line and an 8 mm box shows two. The Fits box grows its 3 mm band until the
// whole note fits.
TEST(ReportText, LongTextIsCutAtTheBoxBottomAndFitsBoxesGrowTheirBand) {
    const std::string note = "sem cebola, sem tomate, com bastante molho, bem passado, cortado em tiras finas, "
                             "embalar para viagem e mandar guardanapos extras por favor";
    Layout l;
    Section one, two, grows;
    one.band = Band{5, {At(3, 73, 0, 5).Text({Lit("A1 " + note)}).Size(8)}};
    two.band = Band{8, {At(3, 73, 0, 8).Text({Lit("B2 " + note)}).Size(8)}};
    grows.band = Band{3, {At(6, 62, 0, 2).Text({Lit("C3 " + note)}).Size(9).Regular().Fits()}};
    l.sections = {one, two, grows};

    const Document doc = Prepare(l, kAt);
    const auto& bands = doc.pages[0].bands;
    EXPECT_DOUBLE_EQ(bands[0].height, 5);
    EXPECT_DOUBLE_EQ(bands[1].height, 8);
    EXPECT_GT(bands[2].height, 3 * 3.2);   // at least three lines of 9 pt

    const std::string text = PdfText(WritePdf(doc));
    auto linesWith = [&](const std::string& stem) {
        // lines from the one that starts the box's text up to the next box
        std::size_t from = text.find(stem);
        std::size_t to = text.find_first_of("ABC", from + 2);
        while (to != std::string::npos && !(text[to + 1] >= '1' && text[to + 1] <= '3')) to = text.find_first_of("ABC", to + 1);
        const std::string part = text.substr(from, to == std::string::npos ? std::string::npos : to - from);
        return std::count(part.begin(), part.end(), '\n');
    };
    EXPECT_EQ(linesWith("A1"), 1) << text;
    EXPECT_EQ(linesWith("B2"), 2) << text;
    // The end of the note shows up only if the Fits box was not cut.
    EXPECT_NE(Squeezed(text).find("guardanapos extras por favor"), std::string::npos) << text;
}

// 297 mm less two 7 mm margins leaves 283 mm. The title (45) and the group (13) leave 225 mm,
// enough for 37 rows of 6 mm (222). Row 38 opens page 2, after the group band repeated and without
// the title.
TEST(ReportPages, AFixedPageGoesOnToAFurtherPageRepeatingTheGroupBand) {
    MemRecordSet items({"KEY", "NAME", "OPT"});
    for (int i = 1; i <= 40; ++i) items.Append(Item(1, "Pizza", "opção " + std::to_string(i)));
    items.Append(Item(2, "Suco", "gelo"));

    Layout l;
    l.page.height = 297;
    Section lines;
    lines.kind = Section::Kind::Data;
    lines.data = &items;
    lines.title = Band{45, {At(0, 73, 0, 5).Text({Lit("CABEÇALHO")})}};
    lines.group = Band{13, {At(4, 60, 1, 3).Text({Lit("PRODUTO "), Fld(items, "NAME")})}};
    lines.groupKey = "KEY";
    lines.repeatGroupOnNewPage = true;
    lines.band = Band{6, {At(18, 46, 1, 3).Text({Lit("(X) "), Fld(items, "OPT")}).OneLine()}};
    Section total;
    total.band = Band{6, {At(4, 30, 2, 3).Text({Lit("Total")})}};
    l.sections = {lines, total};

    const Document doc = Prepare(l, kAt);
    ASSERT_EQ(doc.pages.size(), 2u);
    // 283 mm of room: title 45, group 13, then 37 rows of 6 mm on the first page.
    const std::string outline = Outline(doc);
    const std::string second = outline.substr(outline.find("--\n") + 3);
    EXPECT_EQ(second.substr(0, second.find('\n')), "PRODUTO Pizza");
    // Of all the texts printed here, only CABEÇALHO holds a capital C, so the count shows the
    // title printed once.
    EXPECT_EQ(std::count(outline.begin(), outline.end(), 'C'), 1);   // CABEÇALHO once
    EXPECT_NE(outline.find("(X) opção 37\n--\nPRODUTO Pizza\n(X) opção 38\n"), std::string::npos) << outline;

    const std::string pdf = WritePdf(doc);
    const auto sizes = print_test::PageSizesMm(pdf);
    ASSERT_EQ(sizes.size(), 2u);
    for (auto [w, h] : sizes) {
        // The page width stays 75 mm whatever the layout's boxes span; only the height was set to
        // 297.
        EXPECT_DOUBLE_EQ(w, 75);
        EXPECT_DOUBLE_EQ(h, 297);
    }
    EXPECT_NE(Squeezed(PdfText(pdf)).find("PRODUTO Pizza\n(X) opção 38"), std::string::npos);
}

// On endless paper the page is as tall as the margins, the band and the closing space. Boxes print
// in LiberationSans-Bold unless Regular() is given, which selects LiberationSans.
TEST(ReportPdf, TicketIs75mmWideAsLongAsItsContentInLiberationSans) {
    Layout l;
    Section s;
    s.band = Band{20, {At(0, 73, 2, 5).Text({Lit("PEDIDO DA MESA")}).Size(9).Centre().VCentre().RuleBelow(Rule::Dotted),
                       At(1, 74, 8, 5).Text({PrintedAt()}).Size(10).Regular().Centre()}};
    s.closingSpace = 5;
    l.sections = {s};
    const std::string pdf = Report(l).PreparePdf(kAt);

    const auto sizes = print_test::PageSizesMm(pdf);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_DOUBLE_EQ(sizes[0].first, 75);
    EXPECT_DOUBLE_EQ(sizes[0].second, 7 + 20 + 5 + 7);
    EXPECT_EQ(Squeezed(PdfText(pdf)), "PEDIDO DA MESA\n07/03/2026 - 09:05:04\n");

    // The process id keeps the file names of parallel runs apart. The inner scope closes the
    // stream, so pdffonts reads the complete file.
    const std::string file = "/tmp/report-test-fonts-" + std::to_string(::getpid()) + ".pdf";
    {
        std::ofstream(file, std::ios::binary) << pdf;
    }
    const std::string fonts = print_test::Shell("pdffonts " + file);
    std::remove(file.c_str());
    EXPECT_NE(fonts.find("LiberationSans-Bold"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("LiberationSans "), std::string::npos) << fonts;
}

// Each thread runs five preparations and keeps the last one. The checks show that no output holds
// another thread's "Prato n" rows: each starts with its own first group and contains its own
// tenth.
TEST(ReportThreads, SessionsPrepareTheirOwnReportsAtTheSameTime) {
    // Each session thread has its own layout and record set; the text engine is shared by the process.
    auto run = [](int n, std::string& out) {
        MemRecordSet rows({"KEY", "NAME", "OPT"});
        for (int i = 1; i <= 10; ++i) rows.Append(Item(i, "Prato " + std::to_string(n), "opção " + std::to_string(i)));
        Layout l;
        Section s;
        s.kind = Section::Kind::Data;
        s.data = &rows;
        s.group = Band{4, {At(0, 73, 0, 4).Text({Fld(rows, "NAME"), Lit(" #"), Fld(rows, "KEY")})}};
        s.groupKey = "KEY";
        s.band = Band{3, {At(6, 62, 0, 2).Text({Lit(" "), Fld(rows, "OPT")}).Size(9).Regular().Fits()}};
        l.sections = {s};
        for (int i = 0; i < 5; ++i) out = Report(l).PreparePdf(kAt);
    };
    std::vector<std::string> pdfs(4);
    std::vector<std::thread> threads;
    // std::ref is needed because std::thread copies its arguments, while run writes through a
    // reference into pdfs[n].
    for (int n = 0; n < 4; ++n) threads.emplace_back(run, n, std::ref(pdfs[n]));
    for (auto& t : threads) t.join();
    for (int n = 0; n < 4; ++n) {
        const std::string text = Squeezed(PdfText(pdfs[n]));
        // rfind with position 0 returns 0 only when the text starts with the given string.
        EXPECT_EQ(text.rfind("Prato " + std::to_string(n) + " #1\nopção 1\n", 0), 0u) << text;
        EXPECT_NE(text.find("Prato " + std::to_string(n) + " #10\nopção 10\n"), std::string::npos) << text;
    }
}

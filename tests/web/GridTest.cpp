// The data grid on its own: what it writes for a source's rows and columns.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/web/Controls.h"
#include "platform/web/Form.h"
#include "platform/web/Html.h"

namespace {

std::string RenderOf(const web::Control& c) {
    web::RenderContext ctx("s", nullptr);
    c.Render(ctx);
    return ctx.Html;
}

// A source of a few rows, with its fields' names, alignments and texts as the test sets them.
class TableSource : public web::GridSource {
public:
    std::vector<std::string> names;
    std::vector<web::TextAlign> aligns;
    std::vector<std::vector<std::string>> rows;
    std::size_t FieldCount() const override { return names.size(); }
    std::string FieldName(std::size_t f) const override { return names[f]; }
    std::string FieldLabel(std::size_t f) const override { return "<" + names[f] + ">"; }
    int FieldWidth(std::size_t) const override { return 6; }
    web::TextAlign FieldAlignment(std::size_t f) const override { return aligns[f]; }
    std::size_t RowCount() const override { return rows.size(); }
    std::string DisplayText(std::size_t r, std::size_t f) const override { return rows[r][f]; }
};

std::string GridBody(const std::string& html) {
    const std::size_t start = html.find("<tbody>");
    return start == std::string::npos ? "" : html.substr(start, html.find("</tbody>", start) + 8 - start);
}

// Each row is written once, escaped, cells without a style of their own: a column's alignment is a class of
// the table, and the header carries the column's width.
TEST(Rendering, GridWritesRowsEscapedAndAlignsByColumn) {
    const auto R = web::TextAlign::Right, L = web::TextAlign::Left, C = web::TextAlign::Center;
    web::Form form;
    auto* grid = form.add<web::DataGrid>("G");
    auto source = std::make_unique<TableSource>();
    source->names = {"COD", "NOME", "VALOR"};
    source->aligns = {R, L, R};
    source->rows = {{"1", "<b>&\"Zé's\"", "10,00"}, {"2", "", "5,50"}};
    grid->SetSource(std::move(source));
    std::string html = RenderOf(form);
    EXPECT_NE(html.find("<table class=\"w-ar1 w-ar3\"><thead><tr><th style=\"min-width:66px;\">&lt;COD&gt;</th>"),
              std::string::npos) << html;
    EXPECT_EQ(GridBody(html), "<tbody><tr><td>1<td>&lt;b&gt;&amp;&quot;Zé&#39;s&quot;<td>10,00<tr><td>2<td><td>5,50</tbody>");

    // Columns chosen by the screen: their order, their titles, their alignment classes.
    grid->Columns = {{"valor", "", 0}, {"Cod", "Código", 50}};
    html = RenderOf(form);
    EXPECT_NE(html.find("<table class=\"w-ar1 w-ar2\"><thead><tr><th style=\"min-width:66px;\">&lt;VALOR&gt;</th>"
                        "<th style=\"min-width:50px;\">Código</th></tr>"),
              std::string::npos) << html;
    EXPECT_EQ(GridBody(html), "<tbody><tr><td>10,00<td>1<tr><td>5,50<td>2</tbody>");

    // Past the columns that the style sheet knows, a column's cells carry their alignment themselves.
    auto wide = std::make_unique<TableSource>();
    for (int f = 1; f <= 14; ++f) {
        wide->names.push_back("F" + std::to_string(f));
        wide->aligns.push_back(f == 2 ? C : f >= 13 ? R : L);
    }
    wide->rows = {std::vector<std::string>(14, "x")};
    grid->Columns.clear();
    grid->SetSource(std::move(wide));
    html = RenderOf(form);
    EXPECT_NE(html.find("<table class=\"w-ac2\">"), std::string::npos) << html;
    EXPECT_NE(html.find("<th style=\"min-width:66px;text-align:right;\">&lt;F13&gt;</th>"), std::string::npos);
    EXPECT_NE(GridBody(html).find("<td>x<td style=\"text-align:right;\">x<td style=\"text-align:right;\">x</tbody>"),
              std::string::npos) << GridBody(html);

    // No source, or a source without rows: an empty table.
    grid->SetSource(nullptr);
    EXPECT_EQ(GridBody(RenderOf(form)), "<tbody></tbody>");
}

}  // namespace

/*
 * Connects the report datasets to the grids and builds the controls of the parameter and result
 * screens. DataSetSource serves a grid straight from a dataset: it formats each cell on demand
 * through AppendGridCellText and uses CursorKeeper to put the cursor back after reading other
 * rows. Helpers turn pickers and selects into SQL fragments, and fill the customer and cash-desk
 * selects through CDSLogin. Layout helpers stack labels, fields and buttons in a 320-px column,
 * and ParameterScreen and ResultScreen compose them. RunReport and LoadList requery a dataset and
 * rebind its grid, and RunReport also sums a total.
 */
#include "reports/ReportScreens.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "common/DateTime.h"
#include "common/Regional.h"
#include "platform/db/Error.h"
#include "common/funcoes.h"
#include "platform/web/Session.h"
#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/ServerModule.h"

namespace {

// Decimals without a display format of their own: Brazilian grouping, two places.
const char* const PlainDecimalPattern = "###,##0.00";

// Decides a column's right alignment and its default width. Dates and texts count as non-numbers.
bool IsNumber(db::FieldType type) {
    switch (type) {
        case db::FieldType::Integer:
        case db::FieldType::LargeInt:
        case db::FieldType::Float:
        case db::FieldType::Currency:
            return true;
        default:
            return false;
    }
}

// Every byte up to 32 is dropped, which covers space, tab, CR and LF. UTF-8 continuation bytes are
// 128 or above, so a multi-byte character at the end stays whole. "ABC  " becomes "ABC".
std::string_view TrimRight(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32) text.remove_suffix(1);
    return text;
}

// Writes only the last two digits: 7 gives "07". Callers pass day, month, hour and minute, all
// below 100.
void AppendTwoDigits(std::string& out, int n) {
    out += static_cast<char>('0' + n / 10 % 10);
    out += static_cast<char>('0' + n % 10);
}

// Where a dataset's cursor stands, to be put back after the grid has walked its rows.
class CursorKeeper {
public:
    // Records the 1-based row number together with eof and bof, because a cursor past the last row
    // or before the first cannot be told apart by its row number alone.
    explicit CursorKeeper(db::DataSet& dataSet)
        : dataSet_(dataSet), recNo_(dataSet.RecNo()), eof_(dataSet.Eof()), bof_(dataSet.Bof()) {}
    // Goes back to the recorded row, then steps past the end or before the start if the cursor
    // stood there. It swallows any exception, since one thrown from a destructor during unwinding
    // would terminate the program.
    ~CursorKeeper() {
        try {
            MoveToRow(dataSet_, recNo_ > 0 ? static_cast<std::size_t>(recNo_ - 1) : 0);
            if (eof_ && !dataSet_.Eof()) dataSet_.Next();
            if (bof_ && !eof_ && dataSet_.RecNo() == 1) dataSet_.Prior();
        } catch (...) {
            // the dataset was closed meanwhile: there is no cursor to put back
        }
    }
    CursorKeeper(const CursorKeeper&) = delete;
    CursorKeeper& operator=(const CursorKeeper&) = delete;

    // Puts the cursor on row (from 0) by steps from where it stands.
    static void MoveToRow(db::DataSet& dataSet, std::size_t row) {
        std::size_t at = static_cast<std::size_t>(dataSet.RecNo() > 0 ? dataSet.RecNo() - 1 : 0);
        if (dataSet.RecNo() <= 0 || at > row) {
            dataSet.First();
            at = 0;
        }
        for (; at < row; ++at) dataSet.Next();
    }

private:
    db::DataSet& dataSet_;
    // 1-based, and 0 or below when the cursor stands on no row.
    int recNo_;
    bool eof_, bof_;
};

// The grid's view of a dataset: its fields and rows as they stand, read when the grid renders, so the
// rows are held once, by the dataset, in their typed values. A dataset that is closed, or has a row being
// edited, shows no rows. The grid's walk over the rows moves the cursor and puts it back where it stood.
class DataSetSource : public web::GridSource {
public:
    // Holds a reference, so the dataset must outlive the grid that owns this source.
    DataSetSource(db::DataSet& dataSet, bool trimTexts) : dataSet_(dataSet), trimTexts_(trimTexts) {}

    // A closed dataset reports no fields, so the grid shows no columns.
    std::size_t FieldCount() const override {
        return dataSet_.Active() ? static_cast<std::size_t>(dataSet_.FieldCount()) : 0;
    }
    std::string FieldName(std::size_t f) const override { return FieldAt(f).FieldName(); }
    std::string FieldLabel(std::size_t f) const override { return FieldAt(f).DisplayLabel; }
    int FieldWidth(std::size_t f) const override {
        const db::Field& field = FieldAt(f);
        // A field without a width of its own (numbers of no declared size) gets room for a money amount.
        return field.DisplayWidth > 0 ? field.DisplayWidth : (IsNumber(field.DataType()) ? 10 : 12);
    }
    web::TextAlign FieldAlignment(std::size_t f) const override {
        return IsNumber(FieldAt(f).DataType()) ? web::TextAlign::Right : web::TextAlign::Left;
    }
    std::size_t RowCount() const override {
        return Readable() ? static_cast<std::size_t>(dataSet_.RecordCount()) : 0;
    }
    std::string DisplayText(std::size_t r, std::size_t f) const override {
        std::string text;
        AppendDisplayText(r, f, text);
        return text;
    }

    // While visit runs for row r, the cursor stands on row r + 1, so the cell reads that follow
    // take AppendDisplayText's fast path. The keeper restores the cursor when the walk ends.
    void VisitRows(const std::function<void(std::size_t)>& visit) const override {
        if (!Readable()) return;
        CursorKeeper keeper(dataSet_);
        std::size_t r = 0;
        for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next()) visit(r++);
    }
    void AppendDisplayText(std::size_t r, std::size_t f, std::string& out) const override {
        // A row past the end appends nothing.
        if (r >= RowCount()) return;
        // RecNo is 1-based, so row 0 matches RecNo 1.
        if (static_cast<std::size_t>(dataSet_.RecNo()) == r + 1) {  // the row the walk stands on
            AppendGridCellText(FieldAt(f), trimTexts_, out);
            return;
        }
        // The keeper is declared before the move, so its destructor restores the cursor only after
        // the cell has been read.
        CursorKeeper keeper(dataSet_);
        CursorKeeper::MoveToRow(dataSet_, r);
        AppendGridCellText(FieldAt(f), trimTexts_, out);
    }

private:
    // Only Browse counts. A dataset with a row in edit or insert serves no rows.
    bool Readable() const { return dataSet_.State() == db::DataSetState::Browse; }
    db::Field& FieldAt(std::size_t f) const { return dataSet_.Fields(static_cast<int>(f)); }

    db::DataSet& dataSet_;
    bool trimTexts_;
};

}  // namespace

// A null field appends nothing and leaves an empty cell. Integers with a display format are
// converted to Currency so FormatFloat can apply the pattern.
void AppendGridCellText(const db::Field& field, bool trimTexts, std::string& out) {
    if (field.IsNull()) return;
    switch (field.DataType()) {
        case db::FieldType::Integer:
        case db::FieldType::LargeInt: {
            if (!field.DisplayFormat.empty()) {
                out += FormatFloat(field.DisplayFormat, Currency::FromInt(field.AsInt64()));
                return;
            }
            // 24 bytes hold any 64-bit value, which needs at most 20 characters including the
            // sign, so to_chars cannot run out of room.
            char buf[24];
            const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, field.AsInt64());
            out.append(buf, end);
            return;
        }
        case db::FieldType::Currency:
            out += FormatFloat(field.DisplayFormat.empty() ? PlainDecimalPattern : field.DisplayFormat, field.AsCurrency());
            return;
        case db::FieldType::Float:
            out += FormatFloat(field.DisplayFormat.empty() ? PlainDecimalPattern : field.DisplayFormat, field.AsFloat());
            return;
        // Dates are written day/month/year. A value at midnight shows only the date. One at
        // 14:05:30 also shows "14:05": seconds alone make the time appear, but they are never
        // written.
        case db::FieldType::Date:
        case db::FieldType::DateTime: {
            const DateTime d = field.AsDateTime();
            AppendTwoDigits(out, d.day);
            out += '/';
            AppendTwoDigits(out, d.month);
            out += '/';
            char year[16];
            // %04d pads the year to four digits.
            std::snprintf(year, sizeof year, "%04d", d.year);
            out += year;
            if (d.hour != 0 || d.minute != 0 || d.second != 0) {
                out += ' ';
                AppendTwoDigits(out, d.hour);
                out += ':';
                AppendTwoDigits(out, d.minute);
            }
            return;
        }
        // Texts and any other type come through AsString. Trimming drops the blanks that
        // fixed-width columns pad with.
        default: {
            const std::string text = field.AsString();
            out += trimTexts ? TrimRight(text) : std::string_view(text);
            return;
        }
    }
}

std::string GridCellText(const db::Field& field, bool trimTexts) {
    std::string text;
    AppendGridCellText(field, trimTexts, text);
    return text;
}

// The dataset is moved to its first row only when it is open and browsing, so an empty or edited
// dataset is bound as it stands.
void BindGrid(web::DataGrid& grid, db::DataSet& dataSet, bool trimTexts) {
    grid.SetSource(std::make_unique<DataSetSource>(dataSet, trimTexts));
    if (dataSet.Active() && dataSet.State() == db::DataSetState::Browse) dataSet.First();
}

// Picker text in the form dd/mm/yyyy becomes "'dd.mm.yyyy 00:00' AND  'dd.mm.yyyy 23:59'": two
// quoted literals for a range written by the caller. The end time takes in the whole final day to
// the minute.
std::string PeriodCondition(const web::DatePicker& start, const web::DatePicker& end) {
    return QuotedStr(TrocaCar(start.Text(), "/", ".") + " 00:00") + " AND  " +
           QuotedStr(TrocaCar(end.Text(), "/", ".") + " 23:59");
}

// The Load functions write items as "code - name". This takes the part around the "-" and trims
// its blanks.
std::string ItemCode(const std::string& itemText) { return Trim(Extract("-", 1, itemText)); }

namespace {

// The code of the chosen item as a whole number, written bare: the lists are built from whole-number columns,
// and anything else stops the report with `message` before any statement is built.
std::string WholeNumberCode(const web::Select& select, const char* message) {
    // Only the parsed number is written back, so "012" becomes "12" and the item's raw text never
    // reaches the statement.
    int code = 0;
    if (!TryStrToInt(ItemCode(select.Text()), code)) throw std::runtime_error(message);
    return std::to_string(code);
}

}  // namespace

std::string CustomerFilter(const web::Select& customers) {
    if (customers.ItemIndex() <= 0) return {};
    return " AND A.CODIGO_CLIENTE = " + WholeNumberCode(customers, "Selecione um Cliente!");
}

// There is no "all" item here, so index 0 is a real cash desk.
std::string CashDeskCode(const web::Select& desks) { return WholeNumberCode(desks, "Selecione um Caixa!"); }

void LoadCustomerSelect(web::Select& select) {
    // CDSLogin is shared with the login and the other parameter screens. Closing it discards
    // whatever rows they left there.
    db::ClientDataSet& cds = UniMainModule().CDSLogin;
    cds.Close();
    cds.CommandText = " SELECT * FROM CLIENTE ORDER BY NOME_CLIENTE ";
    OpenData(cds);
    std::vector<std::string> items{"--TODOS--"};
    for (cds.First(); !cds.Eof(); cds.Next())
        items.push_back(cds.FieldByName("CODIGO_CLIENTE").AsString() + " - " + cds.FieldByName("NOME_CLIENTE").AsString());
    select.Items = std::move(items);
    select.SetItemIndex(0);
}

void LoadCashDeskSelect(web::Select& select) {
    db::ClientDataSet& cds = UniMainModule().CDSLogin;
    cds.Close();
    cds.CommandText = " SELECT * FROM CAIXA ORDER BY CODIGO_caixa ";
    OpenData(cds);
    std::vector<std::string> items;
    for (cds.First(); !cds.Eof(); cds.Next())
        items.push_back(cds.FieldByName("CODIGO_CAIXA").AsString() + " - " + cds.FieldByName("NOME_CAIXA").AsString());
    select.Items = std::move(items);
    select.SetItemIndex(0);
}

// ---- layout ----

namespace {

// Matches the form's width. Each stretched control is 320 - 2 × 16 = 288 px wide.
constexpr int ScreenWidth = 320;
constexpr int Margin = 16;

void Stretch(web::Control& control, int top, int height) {
    control.Left = Margin;
    control.Top = top;
    control.Width = ScreenWidth - 2 * Margin;
    control.Height = height;
    // The right anchor widens a control with the screen while its margins stay fixed.
    control.Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
}

}  // namespace

// The title is white in the sales look. Otherwise the empty colour keeps the default.
web::Label* AddTitle(web::Frame& frame, const char* name, const char* caption, int top, const ParameterLook& look) {
    web::Label* label = frame.add<web::Label>(name);
    label->Caption = caption;
    label->Alignment = web::TextAlign::Center;
    Stretch(*label, top, 32);
    label->Font = {.Name = "Segoe UI", .Height = 22, .Bold = true, .Color = look.salesLook ? "#fff" : ""};
    return label;
}

web::Label* AddFieldLabel(web::Frame& frame, const char* name, const char* caption, int top, const ParameterLook& look) {
    web::Label* label = frame.add<web::Label>(name);
    label->Caption = caption;
    Stretch(*label, top, 26);
    label->Font = {.Name = "Segoe UI", .Height = 19, .Bold = false, .Color = look.salesLook ? "#fff" : ""};
    return label;
}

// The select takes its label's caption as its accessible name, so assistive software announces the
// field by that caption.
web::Select* AddSelect(web::Frame& frame, const char* name, const web::Label& caption, int top) {
    web::Select* select = frame.add<web::Select>(name);
    Stretch(*select, top, 47);
    select->AccessibleName = caption.Caption;
    return select;
}

web::DatePicker* AddDatePicker(web::Frame& frame, const char* name, const web::Label& caption, int top) {
    web::DatePicker* picker = frame.add<web::DatePicker>(name);
    Stretch(*picker, top, 47);
    picker->AccessibleName = caption.Caption;
    return picker;
}

// Left = 320 - 16 - 150 = 154, which lines the button's right edge up with the fields above it.
web::Button* AddConsultar(web::Frame& frame, const char* name, int top, const ParameterLook& look) {
    web::Button* button = frame.add<web::Button>(name);
    button->Caption = "Consultar";
    button->UI = "confirm";
    button->Width = 150;
    button->Height = 47;
    button->Left = ScreenWidth - Margin - button->Width;
    button->Top = top;
    button->Anchors = {.Left = false, .Top = true, .Right = true, .Bottom = false};
    if (look.salesLook) button->Font.Height = 20;
    return button;
}

ParameterScreen::ParameterScreen(const ParameterLook& look) : look_(look) {
    Width = 320;
    Height = 420;
}

// The title spans 12 to 44, and the next row starts at 56, leaving a 12-px gap.
int ParameterScreen::AddTitleRow(const char* caption) {
    const int top = 12;
    UnimLabelTitulo = AddTitle(*this, "UnimLabelTitulo", caption, top, look_);
    return top + 44;
}

// The label is 26 px, and the 47-px select starts 26 below it, ending at 73. The next row starts
// 84 below, leaving an 11-px gap. Returns that next top.
int ParameterScreen::AddSelectRow(int top, const char* labelName, const char* caption, const char* selectName,
                                  web::Label*& label, web::Select*& select) {
    label = AddFieldLabel(*this, labelName, caption, top, look_);
    select = AddSelect(*this, selectName, *label, top + 26);
    return top + 84;
}

// Started at 56, the labels land at 56 and 140, the pickers at 82 and 166, and the Consultar
// button at 224.
void ParameterScreen::AddPeriodRows(int top, std::function<void()> consultar) {
    UnimLabelDataInicial = AddFieldLabel(*this, "UnimLabelDataInicial", "Data Inicial", top, look_);
    EditDataInicial = AddDatePicker(*this, "EditDataInicial", *UnimLabelDataInicial, top + 26);
    top += 84;
    UnimLabelDataFinal = AddFieldLabel(*this, "UnimLabelDataFinal", "Data Final", top, look_);
    EditDataFinal = AddDatePicker(*this, "EditDataFinal", *UnimLabelDataFinal, top + 26);
    top += 84;
    UnimBitBtnConsultarVendas = AddConsultar(*this, "UnimBitBtnConsultarVendas", top, look_);
    // CheckPeriod runs first and aborts the handler on a missing date, so consultar always gets
    // both dates.
    UnimBitBtnConsultarVendas->OnClick = [this, consultar = std::move(consultar)] {
        CheckPeriod();
        consultar();
    };
}

void ParameterScreen::SetPeriodToToday() {
    EditDataInicial->SetDate(DateTime::Now());
    EditDataFinal->SetDate(DateTime::Now());
}

// The message uses the label's text, e.g. "Informe uma Data Inicial válida!". The start date is
// checked first, and Abort ends the handler, so at most one message appears.
void ParameterScreen::CheckPeriod() const {
    const std::pair<const web::DatePicker*, const web::Label*> pickers[] = {
        {EditDataInicial, UnimLabelDataInicial}, {EditDataFinal, UnimLabelDataFinal}};
    for (const auto& [picker, label] : pickers) {
        if (picker->HasDate()) continue;
        web::ShowMessage("Informe uma " + label->Caption + " válida!");
        web::Abort();
    }
}

ResultControls AddResultControls(web::Frame& frame, const char* gridName, const char* captionText,
                                 const char* totalName, bool salesLook) {
    // Value-initialised, so every pointer starts null.
    ResultControls c{};
    // The bottom panel first: aligned controls take the edges in their order, the grid takes the rest.
    c.panel = frame.add<web::Panel>("UnimPanel3");
    c.panel->Align = web::Align::Bottom;
    c.panel->Width = ScreenWidth;
    c.panel->Height = 93;
    c.panel->Color = salesLook ? "#3b1148" : "#f4f4f4";
    c.panel->Style = "border-top:1px solid #d0d0d0";
    if (salesLook) {
        web::Image* picture = c.panel->add<web::Image>("UniImage1");
        picture->Align = web::Align::Client;
        picture->Stretch = true;
        picture->LoadFromFile(ProgramPicture("fundo_vendas.jpg"));
    }

    const std::string textColor = salesLook ? "#fff" : "#222";
    c.caption = c.panel->add<web::Label>("UnimLabel1");
    c.caption->Caption = captionText;
    c.caption->Left = 8;
    c.caption->Top = 6;
    c.caption->Width = 170;
    c.caption->Height = 30;
    c.caption->Font = {.Name = "Segoe UI", .Height = salesLook ? 20 : 18, .Bold = false, .Color = textColor};
    c.caption->Style = "line-height:30px;white-space:nowrap";

    c.total = c.panel->add<web::Label>(totalName);
    c.total->Caption = "R$ 1500,00";
    c.total->Alignment = web::TextAlign::Right;
    c.total->Left = 170;
    c.total->Top = 6;
    c.total->Width = 142;
    c.total->Height = 30;
    c.total->Anchors = {.Left = false, .Top = true, .Right = true, .Bottom = false};
    c.total->Font = {.Name = "Segoe UI", .Height = 20, .Bold = true, .Color = textColor};
    c.total->Style = "line-height:30px;white-space:nowrap";

    c.ok = c.panel->add<web::Button>("UnimButtonGravarPedido");
    c.ok->Caption = "OK";
    c.ok->UI = "confirm";
    // 320 - 8 - 151 = 161 puts the button 8 px from the panel's right edge.
    c.ok->Left = ScreenWidth - 8 - 151;
    c.ok->Top = 40;
    c.ok->Width = 151;
    c.ok->Height = 47;
    c.ok->Anchors = {.Left = false, .Top = true, .Right = true, .Bottom = false};

    c.grid = frame.add<web::DataGrid>(gridName);
    c.grid->Align = web::Align::Client;
    if (salesLook) c.grid->Font.Height = 16;
    return c;
}

ResultScreen::ResultScreen() {
    Width = 320;
    Height = 420;
}

void ResultScreen::AddResultRows(const char* gridName, const char* captionText, const char* totalName,
                                 web::DataGrid*& grid, web::Label*& total, bool salesLook) {
    const ResultControls c = AddResultControls(*this, gridName, captionText, totalName, salesLook);
    grid = c.grid;
    UnimPanel3 = c.panel;
    UnimLabel1 = c.caption;
    total = c.total;
    UnimButtonGravarPedido = c.ok;
    // OK leads back to the options screen.
    UnimButtonGravarPedido->OnClick = [this] { UnimButtonGravarPedidoClick(); };
}

void ResultScreen::UnimButtonGravarPedidoClick() { MainmForm().ShowOpcoes(); }

// The grid is detached before the close, so a render during the requery never reads a closed
// dataset. If OpenData throws, the grid stays empty. amount is called once per row with the cursor
// on that row, and the cursor ends on the first row.
void RunReport(db::ClientDataSet& dataSet, const std::string& sql, web::DataGrid& grid, web::Label& total,
               const std::function<Currency(db::DataSet&)>& amount, bool trimTexts) {
    grid.SetSource(nullptr);
    dataSet.Close();
    dataSet.CommandText = sql;
    OpenData(dataSet);
    BindGrid(grid, dataSet, trimTexts);
    Currency sum;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) sum += amount(dataSet);
    // The total is shown with two decimals and no thousands grouping, whatever the amount column's
    // own format.
    total.Caption = FormatFloat("##0.00", sum);
    dataSet.First();
}

// Like RunReport, but without a total, and with BindGrid's default text trimming.
void LoadList(db::ClientDataSet& dataSet, const std::string& sql, web::DataGrid& grid) {
    grid.SetSource(nullptr);
    dataSet.Close();
    dataSet.CommandText = sql;
    OpenData(dataSet);
    BindGrid(grid, dataSet);
}

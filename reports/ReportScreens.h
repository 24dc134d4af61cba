#pragma once
// What the report and list screens share: the grid bound to a dataset, the parameter screens' controls,
// the period condition and the customer and cash-desk codes that go into the statements, and the run of a
// report with its total.
#include <functional>
#include <string>

#include "common/Currency.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/OpenData.h"
#include "platform/web/Form.h"

// Screens open their datasets with db::OpenData: a database server that cannot be reached is said so in
// the manager's words.
using db::OpenData;

// ---- grids ----

// The text a grid cell shows for the current row's value of a field: empty for a null; the field's display
// format for numbers that have one, else "###,##0.00" for decimals and the plain digits for whole numbers;
// dates as dd/MM/yyyy, with hh:mm when the time is not midnight; texts as stored (without their trailing
// blanks when trimTexts).
std::string GridCellText(const db::Field& field, bool trimTexts = false);
// The same text, appended to out.
void AppendGridCellText(const db::Field& field, bool trimTexts, std::string& out);

// Binds grid to dataSet (the screen's data source): the grid shows the dataset's fields in their order,
// the display label as header, the display width in characters, numbers aligned right, and its rows as
// they stand when the page is rendered; the rows are held by the dataset alone. A closed dataset shows no
// rows. The dataset's cursor ends on its first row; rendering puts it back where it stood.
void BindGrid(web::DataGrid& grid, db::DataSet& dataSet, bool trimTexts = false);

// ---- parameter screens ----

// The period condition of a report: the start date as 'dd.MM.yyyy 00:00', " AND  ", the end date as
// 'dd.MM.yyyy 23:59'. A picker holds a real calendar date or none, and one without a date throws (web::Error),
// so nothing but a date reaches SQL.
std::string PeriodCondition(const web::DatePicker& start, const web::DatePicker& end);

// The code in front of the first "-" of a list item ("17 - CASA-NOVA" gives "17"), trimmed.
std::string ItemCode(const std::string& itemText);

// " AND A.CODIGO_CLIENTE = 17" when a customer other than "--TODOS--" (item 0) is chosen; empty otherwise.
// Throws std::runtime_error "Selecione um Cliente!" when the chosen item's code is no whole number.
std::string CustomerFilter(const web::Select& customers);

// The chosen cash desk's code, bare, as it goes into a statement ("2" of "2 - CAIXA 2"). Throws
// std::runtime_error "Selecione um Caixa!" when it is no whole number: no desk chosen, or none to choose.
std::string CashDeskCode(const web::Select& desks);

// Fills a customer select: "--TODOS--", then "code - name" of every customer by name; "--TODOS--" chosen.
void LoadCustomerSelect(web::Select& select);
// Fills a cash-desk select with "code - name" of every desk by code; the first one chosen (none when empty).
void LoadCashDeskSelect(web::Select& select);

// The look of the parameter screens. A sales-look screen lies on the background picture with white labels.
struct ParameterLook {
    bool salesLook = false;
};
web::Label* AddTitle(web::Frame& frame, const char* name, const char* caption, int top, const ParameterLook& look);
web::Label* AddFieldLabel(web::Frame& frame, const char* name, const char* caption, int top, const ParameterLook& look);
web::Select* AddSelect(web::Frame& frame, const char* name, const web::Label& caption, int top);
web::DatePicker* AddDatePicker(web::Frame& frame, const char* name, const web::Label& caption, int top);
web::Button* AddConsultar(web::Frame& frame, const char* name, int top, const ParameterLook& look);

// A parameter screen, 320 by 420: the title, perhaps a select under its label (the cash desk or the
// customer), the period's two pickers under their labels and "Consultar", one under the other. Every
// control is named as its page id.
class ParameterScreen : public web::Frame {
public:
    web::Label* UnimLabelTitulo = nullptr;
    web::Label* UnimLabelDataInicial = nullptr;
    web::DatePicker* EditDataInicial = nullptr;
    web::Label* UnimLabelDataFinal = nullptr;
    web::DatePicker* EditDataFinal = nullptr;
    web::Button* UnimBitBtnConsultarVendas = nullptr;

protected:
    explicit ParameterScreen(const ParameterLook& look);

    // Adds the title at the top; returns the top of the next row.
    int AddTitleRow(const char* caption);
    // Adds a select under its label from top; returns the top of the next row.
    int AddSelectRow(int top, const char* labelName, const char* caption, const char* selectName, web::Label*& label,
                     web::Select*& select);
    // Adds the period's pickers under their labels and "Consultar" from top; a tap on "Consultar" runs
    // consultar once both pickers hold a date (CheckPeriod).
    void AddPeriodRows(int top, std::function<void()> consultar);
    // Sets both dates to today.
    void SetPeriodToToday();
    // A picker left without a date (cleared, or no real date) stops "Consultar" before any report runs: the
    // message names it ("Informe uma Data Final válida!") and the screen stays as it is.
    void CheckPeriod() const;

private:
    ParameterLook look_;
};

// ---- result screens ----

// The controls of a result screen: a grid over a bottom panel that holds the caption and the total on its
// first line and "OK" under them.
struct ResultControls {
    web::DataGrid* grid;
    web::Panel* panel;
    web::Label* caption;
    web::Label* total;
    web::Button* ok;
};
ResultControls AddResultControls(web::Frame& frame, const char* gridName, const char* captionText,
                                 const char* totalName, bool salesLook = false);

// A report's result screen, 320 by 420, built by AddResultControls: the grid and the total are named by the
// screen; the bottom panel, its caption and "OK" (back to the options screen) are named alike on all of them.
class ResultScreen : public web::Frame {
public:
    web::Panel* UnimPanel3 = nullptr;
    web::Label* UnimLabel1 = nullptr;
    web::Button* UnimButtonGravarPedido = nullptr;

    // "OK": back to the options screen.
    void UnimButtonGravarPedidoClick();

protected:
    ResultScreen();
    // Adds the controls of AddResultControls; hands back the grid and the total.
    void AddResultRows(const char* gridName, const char* captionText, const char* totalName, web::DataGrid*& grid,
                       web::Label*& total, bool salesLook = false);
};

// Runs a report: closes the dataset, runs sql in it, binds grid, sums amount(dataset) over every row (exactly,
// as money) and writes the sum with "##0.00" into total; the dataset ends on its first row. A failing
// statement throws with the database's text; the dataset stays closed, the grid empty, the total as it was.
void RunReport(db::ClientDataSet& dataSet, const std::string& sql, web::DataGrid& grid, web::Label& total,
               const std::function<Currency(db::DataSet&)>& amount, bool trimTexts = false);

// Loads a list screen's dataset: closes it, runs sql, binds grid.
void LoadList(db::ClientDataSet& dataSet, const std::string& sql, web::DataGrid& grid);

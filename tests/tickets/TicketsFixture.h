#pragma once
// A fresh database with a small shop (company, cash desk, printers, products with options, a table) and
// the order frame of a session module attached to it, with a print journal in a working folder of the test's
// own; the tickets come out of the test run's private cupsd.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ordering/MainModule.h"
#include "ordering/UFrameGravaPedido.h"
#include "platform/report/PrintJournal.h"
#include "tests/support/TempDatabase.h"

namespace tickets_test {

// The printers of this test program, one CUPS queue each; the database names them by description.
struct Printers {
    std::string kitchen, bar, refusing, desk;            // queue names
    std::string kitchenName, barName, refusingName, deskName;   // descriptions: the shop's printer names
};
// Made once, before the first print of the process (the process reads its list of printers once).
const Printers& TestPrinters();

class TicketsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void Sql(const std::string& sql);
    // An order head of table "12" ("Mesa 12"), which names the order as its current one.
    void Pedido(int pedido, const std::string& senha = "NULL", int caixa = 1, int cliente = 1);
    void Item(int pedido, int item, int produto, const std::string& nome, const std::string& qtd,
              const std::string& mark, const std::string& obs = "", const std::string& unit = "10",
              const std::string& total = "10");
    void Opcao(int pedido, int item, int produto, int detalhe);
    void TipoImpressao(const std::string& valueSql);   // TIPOIMPRESSAO_COZINHA of cash desk 1
    static std::string ToUpperAscii(std::string s);

    // The production marks of the order's items, by item number: "S", "N", "-" for empty or null.
    std::string Marks(int pedido);

    // Tickets sent to a queue since `before` jobs, as text (blanks squeezed, the print time as <data>).
    std::vector<std::string> Tickets(const std::string& queue, std::size_t before);
    // Pages of the job's PDF, as text.
    std::vector<std::string> Pages(int jobId);

    std::unique_ptr<test_support::TempDatabase> fdb;
    std::string folder;   // the working folder of the test's "server"
    std::unique_ptr<report::PrintJournal> journal;
    std::unique_ptr<TUniMainModule> module;
    std::unique_ptr<TUniFrameGravaPedido> frame;
};

} // namespace tickets_test

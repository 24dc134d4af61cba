// The bill: heading, product lines with their options, totals, surcharges; the cash desk without a printer;
// an order whose customer has no row; a bill longer than a page.
#include "TicketsFixture.h"

#include <algorithm>
#include <sstream>

#include "PrintTestSupport.h"
#include "platform/web/Session.h"

using namespace tickets_test;
using print_test::JobsOf;

namespace {

// BillTest adds surcharge names 1 to 3 to the shared fixture's data. It also points the cash desk
// at the test desk printer and sets table "12". Each test then builds an order, calls
// ImprimirEspelhoConta and reads back only the desk jobs counted after `before`.
class BillTest : public TicketsTest {
protected:
    // The fixture's own SetUp runs first. The surcharge rows and module fields below are set after
    // it, so they are what every test in this class starts from.
    void SetUp() override {
        TicketsTest::SetUp();
        Sql("INSERT INTO ACRESCIMO (CODIGO_ACRESCIMO, NOME_ACRESCIMO) VALUES (1, 'Taxa de Serviço 10%')");
        Sql("INSERT INTO ACRESCIMO (CODIGO_ACRESCIMO, NOME_ACRESCIMO) VALUES (2, 'Couvert')");
        Sql("INSERT INTO ACRESCIMO (CODIGO_ACRESCIMO, NOME_ACRESCIMO) VALUES (3, 'Couvert Artístico')");
        // The desk printer is chosen by name. A test that needs another spelling, or a blank name,
        // overwrites this field before printing.
        module->SisImpressoraPDV_Caixa = TestPrinters().deskName;
        module->SisCodigo_Mesa = "12";
    }
    // The bill's text with each run of option lines sorted.
    static std::string SortedOptionLines(const std::string& text) {
        // A line counts as an option line when it begins with "(X)". Each run of consecutive
        // option lines is sorted and written back in its place, and every other line passes
        // through unchanged. For example, "A\n(X) b\n(X) a\nC" becomes "A\n(X) a\n(X) b\nC\n".
        // Every output line ends in a newline, even if the input's last line had none.
        std::istringstream in(text);
        std::string line, out;
        std::vector<std::string> run;
        auto flush = [&] {
            std::sort(run.begin(), run.end());
            for (auto& l : run) out += l + "\n";
            run.clear();
        };
        while (std::getline(in, line)) {
            // rfind from position 0 can only match at index 0, so this is a prefix test.
            if (line.rfind("(X)", 0) == 0) {
                run.push_back(line);
                continue;
            }
            // The pending run is written before the non-option line that ends it, so the sorted
            // lines keep their place in the text.
            flush();
            out += line + "\n";
        }
        // This final flush writes out a run of option lines that reaches the end of the text.
        flush();
        return out;
    }
    // The amount is spliced into the SQL as written, so it must be an SQL number with a decimal
    // point, such as "11.62", and it always belongs to company 1.
    void Acrescimo(int pedido, int codigo, const std::string& valor) {
        Sql("INSERT INTO PEDIDO_ACRESCIMO (CODIGO_EMPRESA, CODIGO_PEDIDO, CODIGO_ACRESCIMO, VALORACRESCIMO_PEDIDO) "
            "VALUES (1, " + std::to_string(pedido) + ", " + std::to_string(codigo) + ", " + valor + ")");
    }
};

} // namespace

// Items 1 and 3 are both product 10 and share one product line. That line shows item 1's figures,
// 2 x 35,90 = 71,80, and the option lines of both items follow it. The suice has no options and
// gets a bare "(X)". Total dos Produtos is 71,80 + 8,50 + 35,90 = 116,20.
TEST_F(BillTest, OneProductLinePerProductWithTheOptionsOfAllItsItemsThenTotalsAndSurcharges) {
    const Printers& p = TestPrinters();
    Pedido(1);
    Item(1, 1, 10, "Feijoada Média", "2", "N", "", "35.9", "71.8");
    Opcao(1, 1, 10, 1);
    Opcao(1, 1, 10, 2);
    Item(1, 2, 11, "Suco de Laranja", "1", "N", "", "8.5", "8.5");
    Item(1, 3, 10, "Feijoada Média", "1", "N", "", "35.9", "35.9");
    Opcao(1, 3, 10, 1);
    // The surcharges are inserted out of code order, and code 2 has the amount 0. The bill lists
    // code 1 and then code 3, and leaves out the zero one.
    Acrescimo(1, 3, "15");
    Acrescimo(1, 2, "0");
    Acrescimo(1, 1, "11.62");
    // The desk name is given in upper case, yet the job still reaches the desk's queue.
    module->SisImpressoraPDV_Caixa = TicketsTest::ToUpperAscii(p.deskName);
    const auto before = JobsOf(p.desk).size();

    frame->ImprimirEspelhoConta("1");

    const auto bills = Tickets(p.desk, before);
    ASSERT_EQ(bills.size(), 1u);
    // Items of one product come in no fixed order among themselves: their option lines are compared sorted.
    EXPECT_EQ(SortedOptionLines(bills[0]),
              "Cantina Bella Nápoli\n"
              "CNPJ: 12.345.678/0001-90 IE: 244.123.456.119\n"
              "Rua Barão de Jaguara , 1020\n"
              "Campinas - SP\n"
              "Num.: 1 07/03/2026 20:15:00\n"
              "MESA/COMANDA: 12\n"
              "Código Descrição\n"
              "Qtd UN Vl.Unit Vl.Total\n"
              "Vendedor\n"
              "10 Feijoada Média\n"
              "2,00 UN 35,90 71,80\n"
              "Ana Souza\n"
              "(X) Farofa extra\n"
              "(X) Sem cebola\n"
              "(X) Sem cebola\n"
              "11 Suco de Laranja\n"
              "1,00 UN 8,50 8,50\n"
              "Ana Souza\n"
              "(X)\n"
              "Total dos Produtos: R$ 116,20\n"
              ">> Taxa de Serviço 10% R$ 11,62\n"
              ">> Couvert Artístico R$ 15,00\n"
              "Valor Total : R$ 116,20\n"
              "<data>\n");

    // A second bill of the session: the table's in-memory row holds the new table alone.
    Pedido(2, "NULL", 1, 1);
    Item(2, 1, 11, "Suco de Laranja", "1", "N", "", "8.5", "8.5");
    module->SisCodigo_Mesa = "15";
    frame->ImprimirEspelhoConta("2");
    // CDSDadosNFCE holds one record after the second bill, so the table data of the first bill was
    // replaced rather than appended.
    EXPECT_EQ(frame->CDSDadosNFCE.RecordCount(), 1);
    const auto second = Tickets(p.desk, before + 1);
    ASSERT_EQ(second.size(), 1u);
    // The heading carries order 2 and table 15, which shows the heading is read anew for each
    // bill.
    EXPECT_NE(second[0].find("Num.: 2 07/03/2026 20:15:00\nMESA/COMANDA: 15\n"), std::string::npos) << second[0];
}

// The test builds a web session of its own so that the messages shown to the waiter can be read
// back through OpenMessages. Each print attempt runs inside a SessionScope.
TEST_F(BillTest, WithoutTheCashDesksPrinterTheWaiterIsToldAndNothingIsPrinted) {
    const Printers& p = TestPrinters();
    Pedido(1);
    Item(1, 1, 11, "Suco de Laranja", "1", "N");
    const auto before = JobsOf(p.desk).size();
    web::Session session("bill-test", [] { return std::make_unique<TUniMainModule>(); },
                         [] { return std::make_unique<web::Form>(); });
    auto& sessionModule = *dynamic_cast<TUniMainModule*>(session.MainModule());
    TUniFrameGravaPedido sessionFrame(sessionModule);
    // Both an empty name and a name of spaces and a tab count as no printer.
    for (const char* blank : {"", " \t "}) {
        sessionModule.SisImpressoraPDV_Caixa = blank;
        web::SessionScope scope(&session);
        // After the message, printing stops with web::EAbort.
        EXPECT_THROW(sessionFrame.ImprimirEspelhoConta("1"), web::EAbort);
    }
    EXPECT_EQ(session.OpenMessages(),
              (std::vector<std::string>{"Sem Impressora Padrao do Caixa", "Sem Impressora Padrao do Caixa"}));
    // No print dataset is opened, and the desk queue keeps its job count.
    EXPECT_FALSE(sessionFrame.CDSImprimeNFCE.Active());
    EXPECT_EQ(JobsOf(p.desk).size(), before);
    session.End();
}

// Customer 99 has no row. The heading and product lines disappear, while the totals and the 3,59
// surcharge still print. Total dos Produtos reads 0,00 even though the item costs 35,90.
TEST_F(BillTest, AnOrderWhoseCustomerHasNoRowPrintsOnlyTotalsAndSurcharges) {
    const Printers& p = TestPrinters();
    Pedido(1, "NULL", 1, /*cliente*/ 99);
    Item(1, 1, 10, "Feijoada Média", "1", "N", "", "35.9", "35.9");
    Acrescimo(1, 1, "3.59");
    const auto before = JobsOf(p.desk).size();
    frame->ImprimirEspelhoConta("1");
    const auto bills = Tickets(p.desk, before);
    ASSERT_EQ(bills.size(), 1u);
    EXPECT_EQ(bills[0],
              "Total dos Produtos: R$ 0,00\n"
              ">> Taxa de Serviço 10% R$ 3,59\n"
              "Valor Total : R$ 0,00\n"
              "<data>\n");
}

// Fifty single items of product 10, none with options, need a second page.
TEST_F(BillTest, ABillLongerThanAPageGoesOnToA297mmPageRepeatingTheProductLine) {
    const Printers& p = TestPrinters();
    Pedido(1);
    for (int i = 1; i <= 50; ++i) Item(1, i, 10, "Feijoada Média", "1", "N", "", "35.9", "35.9");
    const auto before = JobsOf(p.desk).size();
    frame->ImprimirEspelhoConta("1");
    const auto jobs = JobsOf(p.desk);
    ASSERT_EQ(jobs.size(), before + 1);
    const std::string pdf = print_test::SpooledDocument(jobs.back());
    // PageSizesMm reads the page sizes back from the spooled PDF. Both pages measure 75 by 297 mm.
    EXPECT_EQ(print_test::PageSizesMm(pdf), (std::vector<std::pair<double, double>>{{75, 297}, {75, 297}}));
    const auto pages = Pages(jobs.back());
    ASSERT_EQ(pages.size(), 2u);
    // Page two opens by repeating the product line and then an option line. The shop heading
    // appears on page one only.
    EXPECT_EQ(pages[1].rfind("10 Feijoada Média\n1,00 UN 35,90 35,90\nAna Souza\n(X)\n", 0), 0u) << pages[1];
    EXPECT_EQ(pages[0].find("Cantina Bella Nápoli"), 0u);
    EXPECT_EQ(pages[1].find("Cantina"), std::string::npos);
    // Every item has its option line, on one page or the other.
    auto count = [](const std::string& s, const std::string& what) {
        std::size_t n = 0;
        // Each search restarts one byte past the previous match. "(X)\n" cannot overlap itself, so
        // every match is a separate line.
        for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
        return n;
    };
    // Each item has one bare "(X)" line. A sum of exactly 50 shows that no item loses its line at
    // the break and the repeated product line adds none.
    EXPECT_EQ(count(pages[0], "(X)\n") + count(pages[1], "(X)\n"), 50u);
    EXPECT_NE(pages[1].find("Valor Total : R$ 116,20\n<data>\n"), std::string::npos);
}

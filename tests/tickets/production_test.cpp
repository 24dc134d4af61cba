// Production tickets: both ticket modes, what each ticket lists, the marks, and a ticket the spooler refuses.
#include "TicketsFixture.h"

#include "PrintTestSupport.h"
#include "common/funcoes.h"
#include "platform/report/Printers.h"

using namespace tickets_test;
using print_test::JobsOf;

TEST_F(TicketsTest, PerPrinterTicketsListOnlyTheirPrintersWaitingItemsInItemOrder) {
    const Printers& p = TestPrinters();
    Pedido(1, "7");
    Item(1, 1, 10, "Feijoada Média", "2", "S", "bem passada");
    Opcao(1, 1, 10, 1);
    Opcao(1, 1, 10, 2);
    Item(1, 2, 11, "Suco de Laranja", "1.5", "S");
    Item(1, 3, 12, "Pastel de Queijo", "1", "N");   // printed at an earlier sending
    Item(1, 4, 13, "Água sem Gás", "1", "S");       // product without a printer (0)
    Item(1, 5, 14, "Pão de Alho", "1", "S");        // product without a printer (null)
    Item(1, 6, 15, "Pudim", "1", "S");
    Item(1, 7, 12, "Pastel de Queijo", "2", "NULL");   // never printed in production
    const auto kitchen = JobsOf(p.kitchen).size(), bar = JobsOf(p.bar).size();

    frame->ImprimePedidoNaProducao("1");

    const auto kitchenTickets = Tickets(p.kitchen, kitchen);
    ASSERT_EQ(kitchenTickets.size(), 1u);
    EXPECT_EQ(kitchenTickets[0],
              "PEDIDO DA MESA\n"
              "MESA/COMANDA: Mesa 12\n"
              "ATENDENTE: Ana Souza\n"
              "PEDIDO: 1\n"
              "CLIENTE: Consumidor Final\n"
              "Feijoada Média - QTD: 2\n"
              "bem passada\n"
              "Sem cebola\n"
              "Farofa extra\n"
              "Pudim - QTD: 1\n"
              "<data>\n"
              "SENHA\n"
              "7\n");
    // The bar's name is stored in upper case: its queue is found all the same.
    const auto barTickets = Tickets(p.bar, bar);
    ASSERT_EQ(barTickets.size(), 1u);
    EXPECT_NE(barTickets[0].find("CLIENTE: Consumidor Final\nSuco de Laranja - QTD: 1,5\n<data>\nSENHA\n7\n"),
              std::string::npos) << barTickets[0];
    EXPECT_EQ(Marks(1), "NNNSSN-");

    // Nothing waits any more: a second call prints nothing.
    frame->ImprimePedidoNaProducao("1");
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + 1);
    EXPECT_EQ(JobsOf(p.bar).size(), bar + 1);
}

TEST_F(TicketsTest, AnyOtherModeGivesOneTicketPerWaitingItemWithItsOptions) {
    const Printers& p = TestPrinters();
    // The mode is "M" exactly; a cash desk with another letter, none, or no cash-desk row prints per item.
    const std::string modes[] = {"'m'", "''", "NULL", "no row"};
    int pedido = 0;
    for (const std::string& mode : modes) {
        SCOPED_TRACE(mode);
        ++pedido;
        if (mode == "no row") Sql("DELETE FROM CAIXA");
        else TipoImpressao(mode);
        Pedido(pedido, pedido == 1 ? "0" : "NULL");
        Item(pedido, 1, 10, "Feijoada Média", "2", "S", "bem passada");
        Opcao(pedido, 1, 10, 1);
        Opcao(pedido, 1, 10, 2);
        Item(pedido, 2, 11, "Suco de Laranja", "1", "S");
        Item(pedido, 3, 12, "Pastel de Queijo", "1", "N");
        Item(pedido, 4, 15, "Pudim", "1", "S");
        Item(pedido, 5, 13, "Água sem Gás", "1", "S");
        const auto kitchen = JobsOf(p.kitchen).size(), bar = JobsOf(p.bar).size();

        frame->ImprimePedidoNaProducao(std::to_string(pedido));

        const auto kitchenTickets = Tickets(p.kitchen, kitchen);
        ASSERT_EQ(kitchenTickets.size(), 2u);
        EXPECT_EQ(kitchenTickets[0],
                  "PEDIDO DA MESA\n"
                  "MESA/COMANDA: Mesa 12\n"
                  "ATENDENTE: Ana Souza\n"
                  "CLIENTE: Consumidor Final\n"
                  "R10 - Feijoada Média - QTD: 2\n"
                  "bem passada\n"
                  "PEDIDO: " + std::to_string(pedido) + "\n"
                  "Sem cebola\n"
                  "Farofa extra\n"
                  "<data>\n");
        EXPECT_NE(kitchenTickets[1].find("R15 - Pudim - QTD: 1\nPEDIDO: " + std::to_string(pedido) + "\n<data>\n"),
                  std::string::npos) << kitchenTickets[1];
        const auto barTickets = Tickets(p.bar, bar);
        ASSERT_EQ(barTickets.size(), 1u);
        EXPECT_NE(barTickets[0].find("R11 - Suco de Laranja - QTD: 1\n"), std::string::npos);
        EXPECT_EQ(Marks(pedido), "NNNNS");
    }
}

TEST_F(TicketsTest, ATicketTheSpoolerRefusesRaisesTheErrorAndLeavesItsItemsWaiting) {
    const Printers& p = TestPrinters();
    // Per item: the second ticket is refused; the first stays printed, the second and third wait.
    TipoImpressao("NULL");
    Pedido(1, "3");
    Item(1, 1, 10, "Feijoada Média", "1", "S");
    Item(1, 2, 16, "Picanha na Chapa", "1", "S");
    Item(1, 3, 15, "Pudim", "1", "S");
    const auto kitchen = JobsOf(p.kitchen).size();
    try {
        frame->ImprimePedidoNaProducao("1");
        FAIL() << "the refused ticket raised nothing";
    } catch (const report::PrintError& e) {
        EXPECT_NE(std::string(e.what()).find("Não foi possível imprimir em \"" + p.refusingName + "\""),
                  std::string::npos) << e.what();
    }
    EXPECT_EQ(Marks(1), "NSS");
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + 1);
    EXPECT_TRUE(JobsOf(p.refusing).empty());

    // Per printer: the kitchen's ticket comes out and its items are marked; the griddle's wait.
    TipoImpressao("'M'");
    Pedido(2);
    Item(2, 1, 10, "Feijoada Média", "1", "S");
    Item(2, 2, 16, "Picanha na Chapa", "1", "S");
    Item(2, 3, 15, "Pudim", "1", "S");
    Item(2, 4, 16, "Picanha na Chapa", "2", "S");
    EXPECT_THROW(frame->ImprimePedidoNaProducao("2"), report::PrintError);
    EXPECT_EQ(Marks(2), "NSNS");

    // Once the printer takes jobs again, the next sending prints what still waits, and only that.
    print_test::AcceptJobs(p.refusing);
    frame->ImprimePedidoNaProducao("2");
    print_test::RejectJobs(p.refusing);
    EXPECT_EQ(Marks(2), "NNNN");
    const auto griddle = Tickets(p.refusing, 0);
    ASSERT_EQ(griddle.size(), 1u);
    EXPECT_NE(griddle[0].find("Picanha na Chapa - QTD: 1\nPicanha na Chapa - QTD: 2\n<data>\n"), std::string::npos)
        << griddle[0];
}

TEST_F(TicketsTest, ABlankPrinterNameKeepsTheLayoutsNameAndTwoCodesOfOneNameGiveTwoTickets) {
    const Printers& p = TestPrinters();
    Sql("INSERT INTO IMPRESSORA (CODIGO_IMPRESSORA, CAMINHO_IMPRESSORA) VALUES (4, '   ')");
    Sql("INSERT INTO IMPRESSORA (CODIGO_IMPRESSORA, CAMINHO_IMPRESSORA) VALUES (5, " + QuotedStr(p.kitchenName) + ")");
    Sql("INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO, CODIGO_IMPRESSORA) VALUES (20, 'Torresmo', 4)");
    Sql("INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO, CODIGO_IMPRESSORA) VALUES (21, 'Mandioca Frita', 5)");
    const auto kitchen = JobsOf(p.kitchen).size();

    // Printers 1 and 5 share the kitchen's name: one ticket per printer code.
    Pedido(1);
    Item(1, 1, 15, "Pudim", "1", "S");
    Item(1, 2, 21, "Mandioca Frita", "1", "S");
    frame->ImprimePedidoNaProducao("1");
    const auto both = Tickets(p.kitchen, kitchen);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_NE(both[0].find("Pudim - QTD: 1"), std::string::npos);
    EXPECT_NE(both[1].find("Mandioca Frita - QTD: 1"), std::string::npos);

    // Another session prints on the bar meanwhile; this session's layout still names the kitchen, and a
    // printer without a name leaves it so.
    report::Printers::Process().Select(p.barName);
    Pedido(2);
    Item(2, 1, 20, "Torresmo", "1", "S");
    frame->ImprimePedidoNaProducao("2");
    const auto blank = Tickets(p.kitchen, kitchen + 2);
    ASSERT_EQ(blank.size(), 1u);
    EXPECT_NE(blank[0].find("Torresmo - QTD: 1"), std::string::npos);
    EXPECT_EQ(Marks(2), "N");
}

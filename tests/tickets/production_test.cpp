// Production tickets: both ticket modes, what each ticket lists, the marks, and a ticket the spooler refuses.
#include "TicketsFixture.h"

#include "PrintTestSupport.h"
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

// Recording an order: the head, the items with their options, the day's ticket, the table's row; what is
// printed after the commit; every failure before the commit undone; two sessions on one table.
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "OrderFixture.h"
#include "PrintTestSupport.h"
#include "platform/db/ClientDataSet.h"
#include "platform/web/Session.h"

using namespace order_test;
using print_test::JobsOf;
using tickets_test::Printers;
using tickets_test::TestPrinters;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(OrderTest, FirstRecordingTakesTheNextNumberAndLaterOnesUpdateTheHeadAndReplaceTheItems) {
    const Printers& p = TestPrinters();
    Pedido(41);   // another table's order: the next number is 42
    PickTable(20);
    EXPECT_EQ(module->SisCodigo_Pedido, 0);
    AddItem(10, "Feijoada Média", 2, "40", "bem passada", {1, 2});
    AddItem(11, "Suco de Laranja", 1.5, "6");
    const auto kitchen = JobsOf(p.kitchen).size(), bar = JobsOf(p.bar).size(), desk = JobsOf(p.desk).size();

    frame->Totalizar();
    frame->GravarPedido("A");

    EXPECT_EQ(module->SisCodigo_Pedido, 0);
    EXPECT_EQ(module->SisCodigo_Mesa, "");
    EXPECT_TRUE(frame->CDSProduto_Grid.IsEmpty());
    EXPECT_EQ(Scalar("SELECT CODIGO_PEDIDO || SITUACAO_MESA FROM MESA WHERE IDMESA = 20"), "42A");
    EXPECT_EQ(Scalar("SELECT STATUS_PEDIDO || TIPO_PEDIDO || '|' || CODIGO_CLIENTE || NOME_CLIENTE || '|' || "
                     "CODIGO_VENDEDOR || NOME_VENDEDOR || '|' || CODIGO_CAIXA || CODIGO_CONDPAGAMENTO || NUMPESSOAS_PEDIDO "
                     "|| '|' || CODIGO_MESA || '|' || VALOR_BRUTO || '|' || VALOR_PEDIDO || '|' || VALOR_RECEBIDO || '|' "
                     "|| VALOR_DESCONTO || VALOR_TROCO || '|' || COALESCE(PEDIUCONTA_PEDIDO, '-') || "
                     "COALESCE(IMPRIMEFECHAMENTO_MESA, '-') || COALESCE(SENHA_PEDIDO, '-') FROM PEDIDO "
                     "WHERE CODIGO_PEDIDO = 42"),
              "PV|1Consumidor Final|3Ana Souza|111|20|89.0000|89.0000|89.0000|0.00000.0000|---");
    EXPECT_EQ(Items(42), (std::vector<std::string>{"1:10:Feijoada Média:2:40:80:N:3 [1=0] [2=2,5]",
                                                   "2:11:Suco de Laranja:1,5:6:9:N:3"}));
    const auto kitchenTickets = Tickets(p.kitchen, kitchen);
    ASSERT_EQ(kitchenTickets.size(), 1u);
    EXPECT_EQ(kitchenTickets[0],
              "PEDIDO DA MESA\nMESA/COMANDA: Mesa 20\nATENDENTE: Ana Souza\nPEDIDO: 42\nCLIENTE: Consumidor Final\n"
              "Feijoada Média - QTD: 2\nbem passada\nSem cebola\nFarofa extra\n<data>\n");
    const auto barTickets = Tickets(p.bar, bar);
    ASSERT_EQ(barTickets.size(), 1u);
    EXPECT_TRUE(Has(barTickets[0], "Suco de Laranja - QTD: 1,5\n")) << barTickets[0];
    const std::string firstTime = Scalar("SELECT HORA_PEDIDO || DATA_PEDIDO FROM PEDIDO WHERE CODIGO_PEDIDO = 42");

    // A second sending by another waiter: the loaded items with their options and the new one, all under
    // this waiter; only the new item is printed.
    module->ConfigVenda_VendedorPadrao = 4;
    PickTable(20);
    EXPECT_EQ(module->SisCodigo_Pedido, 42);
    AddItem(15, "Pudim", 1, "12");
    frame->Totalizar();
    frame->GravarPedido("A");
    EXPECT_EQ(Items(42), (std::vector<std::string>{"1:10:Feijoada Média:2:40:80:N:4 [1=0] [2=2,5]",
                                                   "2:11:Suco de Laranja:1,5:6:9:N:4", "3:15:Pudim:1:12:12:N:4"}));
    EXPECT_EQ(Scalar("SELECT VALOR_BRUTO || '|' || VALOR_PEDIDO || '|' || VALOR_RECEBIDO || '|' || NOME_VENDEDOR || "
                     "'|' || COALESCE(IMPRIMEFECHAMENTO_MESA, '-') FROM PEDIDO WHERE CODIGO_PEDIDO = 42"),
              "101.0000|101.0000|101.0000|Ana Souza|-");
    EXPECT_EQ(Scalar("SELECT HORA_PEDIDO || DATA_PEDIDO FROM PEDIDO WHERE CODIGO_PEDIDO = 42"), firstTime);
    EXPECT_NE(Scalar("SELECT PEDIUCONTA_PEDIDO FROM PEDIDO WHERE CODIGO_PEDIDO = 42"), "<null>");
    const auto again = Tickets(p.kitchen, kitchen + 1);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_TRUE(Has(again[0], "Pudim - QTD: 1\n") && !Has(again[0], "Feijoada")) << again[0];
    EXPECT_EQ(JobsOf(p.bar).size(), bar + 1);

    // Closing the account: the head is marked, the table is "X", the bill shows the table as typed.
    PickTable(20);
    frame->Totalizar();
    frame->GravarPedido("X");
    EXPECT_EQ(Scalar("SELECT IMPRIMEFECHAMENTO_MESA FROM PEDIDO WHERE CODIGO_PEDIDO = 42"), "S");
    EXPECT_EQ(Scalar("SELECT CODIGO_PEDIDO || SITUACAO_MESA FROM MESA WHERE IDMESA = 20"), "42X");
    const auto bills = Tickets(p.desk, desk);
    ASSERT_EQ(bills.size(), 1u);
    EXPECT_TRUE(Has(bills[0], "MESA/COMANDA: 20\n") && Has(bills[0], "Valor Total : R$ 101,00")) << bills[0];
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + 2);
    EXPECT_EQ(module->SisCodigo_Mesa, "");
}

TEST_F(OrderTest, AnOrderGetsTheDaysNextTicketOnceWhenOneOfItsProductsAsksForIt) {
    const Printers& p = TestPrinters();
    Sql("UPDATE PRODUTO SET SENHA_PRODUTO = 'S' WHERE CODIGO_PRODUTO = 10");
    auto send = [&](int mesa, int produto, const char* situacao) {
        PickTable(mesa);
        AddItem(produto, produto == 10 ? "Feijoada Média" : "Suco de Laranja", 1, "10");
        frame->GravarPedido(situacao);
        return Scalar("SELECT COALESCE(SENHA_PEDIDO, 0) FROM PEDIDO P JOIN MESA M ON M.CODIGO_PEDIDO = P.CODIGO_PEDIDO "
                      "WHERE M.IDMESA = " + std::to_string(mesa));
    };
    const auto kitchen = JobsOf(p.kitchen).size();
    EXPECT_EQ(send(21, 10, "A"), "1");
    const auto first = Tickets(p.kitchen, kitchen);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(Has(first[0], "SENHA\n1\n")) << first[0];
    EXPECT_EQ(send(22, 11, "A"), "0");   // no product asks for a ticket
    EXPECT_EQ(send(23, 10, "A"), "2");
    EXPECT_EQ(send(21, 10, "A"), "1");   // keeps its ticket
    EXPECT_EQ(send(22, 10, "X"), "3");   // closing the account gives one too; the loaded item counts
    EXPECT_EQ(Scalar("SELECT COUNT(*) || ':' || MAX(NUMERO_SENHAPDV) FROM SENHAPDV"), "1:3");
}

TEST_F(OrderTest, AnEmptyWorkingSetRecordsAnOrderWithoutItemsAndFreesTheTable) {
    const Printers& p = TestPrinters();
    const auto kitchen = JobsOf(p.kitchen).size();
    PickTable(24);
    frame->GravarPedido("A");
    EXPECT_EQ(Scalar("SELECT CODIGO_PEDIDO || SITUACAO_MESA FROM MESA WHERE IDMESA = 24"), "1L");
    EXPECT_EQ(Scalar("SELECT VALOR_PEDIDO FROM PEDIDO WHERE CODIGO_PEDIDO = 1"), "0");
    EXPECT_TRUE(Items(1).empty());
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen);
}

TEST_F(OrderTest, WithoutATableOrItsRowNothingIsWritten) {
    const std::string before = Stored();
    PickTable(25);
    AddItem(11, "Suco de Laranja", 1, "6");
    const std::string working = WorkingSet(*frame);
    for (const std::string mesa : {"", " ", "99"}) {
        SCOPED_TRACE(mesa);
        module->SisCodigo_Mesa = mesa;
        try {
            frame->GravarPedido("A");
            ADD_FAILURE() << "recorded";
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(Has(e.what(), mesa == "99" ? "Mesa/Comanda 99 não encontrada" : "Nenhuma Mesa/Comanda"))
                << e.what();
        }
        EXPECT_EQ(module->SisCodigo_Pedido, 0);
    }
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(WorkingSet(*frame), working);
}

// Each step of the recording refused in turn: the user is told as the step says, nothing stays written,
// the working set and the session's table are as they were, and the next attempt records.
TEST_F(OrderTest, AFailureAtAnyStepUndoesTheWholeRecording) {
    PickTable(20);
    AddItem(10, "Feijoada Média", 1, "40", "", {1});
    frame->GravarPedido("A");   // table 20 holds order 1
    Sql("CREATE EXCEPTION E_TESTE 'recusado pelo teste'");
    Sql("CREATE SEQUENCE G_FALHA");

    struct Caso {
        const char* nome;
        int mesa;                        // 20: an order stored; others: a new order
        std::vector<std::string> antes, depois;
        const char* mensagem;            // nullptr: stops silently
    };
    const std::string trigger = "CREATE TRIGGER T_TESTE FOR ";
    const std::vector<Caso> casos = {
        {"old items' deletion", 20, {trigger + "PEDIDO_PRODUTO BEFORE DELETE AS BEGIN EXCEPTION E_TESTE; END"},
         {"DROP TRIGGER T_TESTE"}, "Erro na Execução do SQL ## "},
        {"head update", 20, {trigger + "PEDIDO BEFORE UPDATE AS BEGIN EXCEPTION E_TESTE; END"},
         {"DROP TRIGGER T_TESTE"}, "Erro na Execução do SQL ## "},
        {"new head", 21, {trigger + "PEDIDO BEFORE INSERT AS BEGIN EXCEPTION E_TESTE; END"},
         {"DROP TRIGGER T_TESTE"}, "Erro: exception"},
        {"second item", 20,
         {trigger + "PEDIDO_PRODUTO BEFORE INSERT AS BEGIN IF (NEW.PEDIDO_ITEM = 2) THEN EXCEPTION E_TESTE; END"},
         {"DROP TRIGGER T_TESTE"}, "recusado pelo teste"},
        {"option", 20, {trigger + "PEDIDO_PRODUTODET BEFORE INSERT AS BEGIN EXCEPTION E_TESTE; END"},
         {"DROP TRIGGER T_TESTE"}, "recusado pelo teste"},
        {"ticket counter", 21,
         {"UPDATE PRODUTO SET SENHA_PRODUTO = 'S' WHERE CODIGO_PRODUTO = 11",
          trigger + "SENHAPDV BEFORE INSERT AS BEGIN EXCEPTION E_TESTE; END"},
         {"DROP TRIGGER T_TESTE", "UPDATE PRODUTO SET SENHA_PRODUTO = NULL WHERE CODIGO_PRODUTO = 11"},
         "recusado pelo teste"},
        // A column that reads differently at every look makes an update find no row: a refused row. (Tables
        // whose look-ups ran before are not used: their prepared statements predate the column.)
        {"head's ticket", 21,
         {"UPDATE PRODUTO SET SENHA_PRODUTO = 'S' WHERE CODIGO_PRODUTO = 11",
          "ALTER TABLE PEDIDO ADD FALHA COMPUTED BY (GEN_ID(G_FALHA, 1))"},
         {"ALTER TABLE PEDIDO DROP FALHA", "UPDATE PRODUTO SET SENHA_PRODUTO = NULL WHERE CODIGO_PRODUTO = 11",
          "DELETE FROM SENHAPDV"},
         "Erro: Operation aborted"},
        {"table row", 27, {"ALTER TABLE MESA ADD FALHA COMPUTED BY (GEN_ID(G_FALHA, 1))"},
         {"ALTER TABLE MESA DROP FALHA"}, nullptr},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        PickTable(c.mesa);
        const int pedido = module->SisCodigo_Pedido;
        AddItem(15, "Pudim", 1, "12");
        AddItem(11, "Suco de Laranja", 1, "6", "", {1});
        const std::string stored = Stored(), working = WorkingSet(*frame);
        for (const std::string& sql : c.antes) Sql(sql);
        if (c.mensagem) {
            try {
                frame->GravarPedido("A");
                ADD_FAILURE() << "recorded";
            } catch (const std::exception& e) {
                EXPECT_TRUE(std::string(e.what()).rfind(c.mensagem, 0) == 0 || Has(e.what(), c.mensagem)) << e.what();
                EXPECT_EQ(dynamic_cast<const web::EAbort*>(&e), nullptr);
            }
        } else {
            EXPECT_THROW(frame->GravarPedido("A"), web::EAbort);
        }
        for (const std::string& sql : c.depois) Sql(sql);
        EXPECT_EQ(Stored(), stored);
        EXPECT_EQ(WorkingSet(*frame), working);
        EXPECT_EQ(module->SisCodigo_Mesa, std::to_string(c.mesa));
        if (c.mesa == 20) {
            EXPECT_EQ(module->SisCodigo_Pedido, pedido);
        } else {
            EXPECT_GT(module->SisCodigo_Pedido, 1);   // the number it took stays its own
        }
    }
    // The last attempt, with nothing refused, records.
    const int pedido = module->SisCodigo_Pedido;
    frame->GravarPedido("A");
    EXPECT_EQ(Items(pedido),
              (std::vector<std::string>{"1:15:Pudim:1:12:12:N:3", "2:11:Suco de Laranja:1:6:6:N:3 [1=0]"}));
    EXPECT_EQ(Scalar("SELECT CODIGO_PEDIDO FROM MESA WHERE IDMESA = 27"), std::to_string(pedido));
}

// The attachment ends while the recording waits for a row that another transaction holds.
TEST_F(OrderTest, ALostConnectionMidRecordingLeavesNothingWritten) {
    Sql("UPDATE PRODUTO SET SENHA_PRODUTO = 'S' WHERE CODIGO_PRODUTO = 11");
    Sql("INSERT INTO SENHAPDV (DATA_SENHAPDV, NUMERO_SENHAPDV) VALUES (CURRENT_DATE, 4)");
    PickTable(22);
    AddItem(11, "Suco de Laranja", 1, "6");
    const std::string stored = Stored(), working = WorkingSet(*frame);

    db::Connection other;
    test_support::PointAt(other, *fdb);
    other.Open();
    other.StartTransaction();
    other.ExecuteDirect("UPDATE SENHAPDV SET NUMERO_SENHAPDV = 5");   // the recording waits here
    db::ClientDataSet id(module->SQLConectionFirebird);
    id.CommandText = "SELECT CURRENT_CONNECTION FROM RDB$DATABASE";
    // Inside a transaction: the session's own attachment (reads outside one run on shared attachments).
    module->SQLConectionFirebird.StartTransaction();
    id.Open();
    module->SQLConectionFirebird.Rollback();
    const std::string attachment = id.Fields(0).AsString();
    std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        db::Connection admin;
        test_support::PointAt(admin, *fdb);
        admin.Open();
        admin.ExecuteDirect("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + attachment);
    });
    EXPECT_THROW(frame->GravarPedido("A"), std::exception);
    killer.join();
    other.Rollback();

    module->SQLConectionFirebird.Close();
    module->SQLConectionFirebird.Open();
    EXPECT_EQ(Stored(), stored);
    EXPECT_EQ(WorkingSet(*frame), working);
    EXPECT_EQ(module->SisCodigo_Mesa, "22");
    frame->GravarPedido("A");
    EXPECT_EQ(Scalar("SELECT SENHA_PEDIDO FROM PEDIDO P JOIN MESA M ON M.CODIGO_PEDIDO = P.CODIGO_PEDIDO "
                     "WHERE M.IDMESA = 22"), "5");
}

// A ticket the spooler refuses: the order stays committed, the session keeps its table and working set, and
// the next sending prints only what never came out. A bill refused after "X" is the same.
TEST_F(OrderTest, ARefusedPrintKeepsTheOrderAndTheNextSendingPrintsOnlyWhatNeverCameOut) {
    const Printers& p = TestPrinters();
    PickTable(26);
    AddItem(10, "Feijoada Média", 1, "40");
    AddItem(16, "Picanha na Chapa", 1, "80");   // its printer refuses jobs
    const auto kitchen = JobsOf(p.kitchen).size();
    const std::string working = WorkingSet(*frame);

    EXPECT_THROW(frame->GravarPedido("A"), std::exception);
    EXPECT_EQ(Scalar("SELECT CODIGO_PEDIDO || SITUACAO_MESA FROM MESA WHERE IDMESA = 26"), "1A");
    EXPECT_EQ(Marks(1), "NS");
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + 1);
    EXPECT_EQ(WorkingSet(*frame), working);
    EXPECT_EQ(module->SisCodigo_Mesa, "26");
    EXPECT_EQ(module->SisCodigo_Pedido, 1);

    print_test::AcceptJobs(p.refusing);
    const auto refusing = JobsOf(p.refusing).size();
    frame->GravarPedido("A");
    print_test::RejectJobs(p.refusing);
    EXPECT_EQ(Marks(1), "NN");
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + 1);   // the Feijoada is not printed again
    const auto chapa = Tickets(p.refusing, refusing);
    ASSERT_EQ(chapa.size(), 1u);
    EXPECT_TRUE(Has(chapa[0], "Picanha na Chapa - QTD: 1\n") && !Has(chapa[0], "Feijoada")) << chapa[0];
    EXPECT_EQ(Items(1).size(), 2u);
    EXPECT_EQ(module->SisCodigo_Mesa, "");

    // The bill on a printer that refuses it.
    module->SisImpressoraPDV_Caixa = p.refusingName;
    PickTable(26);
    const std::string loaded = WorkingSet(*frame);
    EXPECT_THROW(frame->GravarPedido("X"), std::exception);
    EXPECT_EQ(Scalar("SELECT SITUACAO_MESA || IMPRIMEFECHAMENTO_MESA FROM MESA M JOIN PEDIDO P ON "
                     "P.CODIGO_PEDIDO = M.CODIGO_PEDIDO WHERE IDMESA = 26"), "XS");
    EXPECT_EQ(WorkingSet(*frame), loaded);
    EXPECT_EQ(module->SisCodigo_Mesa, "26");
}

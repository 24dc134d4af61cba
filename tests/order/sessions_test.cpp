// Several sessions on one database: two waiters on one table, a number that another process stored, and a
// tap that the phone sends twice.
#include <memory>
#include <string>
#include <vector>

#include "OrderFixture.h"
#include "PrintTestSupport.h"
#include "platform/web/Session.h"

using namespace order_test;
using print_test::JobsOf;
using tickets_test::Printers;
using tickets_test::TestPrinters;

namespace {

// A second waiter's session module and order frame on the fixture's database.
struct Waiter {
    std::unique_ptr<TUniMainModule> module;
    std::unique_ptr<TUniFrameGravaPedido> frame;
    Waiter(const test_support::TempDatabase& fdb, report::PrintJournal* journal, int vendedor) {
        module = std::make_unique<TUniMainModule>();
        module->DiarioImpressao = journal;   // the same server's
        test_support::PointAt(module->SQLConectionFirebird, fdb);
        module->SQLConectionFirebird.Open();
        OrderTest::Login(*module);
        module->ConfigVenda_VendedorPadrao = vendedor;
        frame = std::make_unique<TUniFrameGravaPedido>(*module);
    }
};

}  // namespace

class SessionsTest : public OrderTest {
protected:
    // Let the protected helpers serve the waiters too.
    void Pick(Waiter& w, int mesa) { PickTable(*w.module, *w.frame, mesa); }
    void Add(Waiter& w, int produto, const std::string& nome, const std::string& unit, std::vector<int> opcoes = {}) {
        AddItem(*w.frame, produto, nome, 1, unit, "", std::move(opcoes));
    }
};

TEST_F(SessionsTest, TwoWaitersOnOneTableKeepEachOthersItems) {
    const Printers& p = TestPrinters();
    Waiter ana(*fdb, journal.get(), 3), bruno(*fdb, journal.get(), 4);
    const auto kitchen = JobsOf(p.kitchen).size(), bar = JobsOf(p.bar).size();

    Pick(ana, 20);
    Add(ana, 10, "Feijoada Média", "40", {1});
    ana.frame->GravarPedido("A");

    // Both load the table; Ana sends a Pudim first, then Bruno a juice: Bruno's sending keeps the Pudim.
    Pick(ana, 20);
    Pick(bruno, 20);
    Add(ana, 15, "Pudim", "12");
    ana.frame->GravarPedido("A");
    Add(bruno, 11, "Suco de Laranja", "6", {1});
    bruno.frame->GravarPedido("A");
    EXPECT_EQ(Items(1), (std::vector<std::string>{"1:10:Feijoada Média:1:40:40:N:4 [1=0]", "2:15:Pudim:1:12:12:N:3",
                                                  "3:11:Suco de Laranja:1:6:6:N:4 [1=0]"}));
    EXPECT_EQ(Scalar("SELECT VALOR_PEDIDO FROM PEDIDO WHERE CODIGO_PEDIDO = 1"), "58");
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + 2);   // the Feijoada, then the Pudim, each once
    EXPECT_EQ(JobsOf(p.bar).size(), bar + 1);

    // A table without an order picked by both: the second sending joins the order that the first opened.
    Pick(ana, 21);
    Pick(bruno, 21);
    Add(ana, 15, "Pudim", "12");
    Add(bruno, 11, "Suco de Laranja", "6");
    ana.frame->GravarPedido("A");
    bruno.frame->GravarPedido("A");
    EXPECT_EQ(Scalar("SELECT CODIGO_PEDIDO FROM MESA WHERE IDMESA = 21"), "2");
    EXPECT_EQ(Items(2), (std::vector<std::string>{"1:15:Pudim:1:12:12:N:3", "2:11:Suco de Laranja:1:6:6:N:4"}));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PEDIDO"), "2");
}

// A number that this process held for a new order, stored meanwhile by another process (outside this
// process's reservations): the recording takes a new number and leaves the other order alone.
TEST_F(SessionsTest, ANumberThatAnotherProcessStoredIsNeverOverwritten) {
    Sql("CREATE EXCEPTION E_TESTE 'recusado pelo teste'");
    Sql("CREATE TRIGGER T_TESTE FOR PEDIDO BEFORE INSERT AS BEGIN EXCEPTION E_TESTE; END");
    PickTable(22);
    AddItem(15, "Pudim", 1, "12");
    EXPECT_THROW(frame->GravarPedido("A"), std::exception);
    ASSERT_EQ(module->SisCodigo_Pedido, 1);   // held by this session
    Sql("DROP TRIGGER T_TESTE");

    Pedido(1);   // the other process's order 1, of table "12"
    Item(1, 1, 11, "Suco de Laranja", "1", "N");
    const std::vector<std::string> other = Items(1);
    const std::string otherHead = Scalar("SELECT VALOR_PEDIDO || CODIGO_MESA FROM PEDIDO WHERE CODIGO_PEDIDO = 1");

    frame->GravarPedido("A");
    EXPECT_EQ(Items(1), other);
    EXPECT_EQ(Scalar("SELECT VALOR_PEDIDO || CODIGO_MESA FROM PEDIDO WHERE CODIGO_PEDIDO = 1"), otherHead);
    EXPECT_EQ(Scalar("SELECT CODIGO_PEDIDO FROM MESA WHERE IDMESA = 22"), "2");
    EXPECT_EQ(Items(2), (std::vector<std::string>{"1:15:Pudim:1:12:12:N:3"}));
}

namespace {

// The table options' "Enviar" as far as the order goes: total, record, success message.
class SendForm : public web::Form {
public:
    SendForm() {
        Frame = add<TUniFrameGravaPedido>("FrameGravaPedido");
        Enviar = add<web::Button>("Enviar");
        Enviar->OnClick = [this] {
            Frame->Totalizar();
            Frame->GravarPedido("A");
            web::ShowMessage("Pedido Enviado com Sucesso!");
        };
    }
    TUniFrameGravaPedido* Frame;
    web::Button* Enviar;
};

}  // namespace

TEST_F(SessionsTest, ATapSentTwiceRecordsAndPrintsOnce) {
    const Printers& p = TestPrinters();
    web::Session session(
        "order-retry",
        [&] {
            auto m = std::make_unique<TUniMainModule>();
            m->DiarioImpressao = journal.get();
            test_support::PointAt(m->SQLConectionFirebird, *fdb);
            m->SQLConectionFirebird.Open();
            OrderTest::Login(*m);
            return std::unique_ptr<web::Module>(std::move(m));
        },
        [] { return std::unique_ptr<web::Form>(std::make_unique<SendForm>()); });
    session.Start();
    auto& m = *dynamic_cast<TUniMainModule*>(session.MainModule());
    auto& form = *dynamic_cast<SendForm*>(session.MainForm());
    PickTable(m, *form.Frame, 23);
    AddItem(*form.Frame, 10, "Feijoada Média", 1, "40");
    AddItem(*form.Frame, 15, "Pudim", 1, "12");
    const auto kitchen = JobsOf(p.kitchen).size();

    const web::Event tap{1, "Enviar", "click", "", {}};
    const auto first = session.Dispatch(tap);
    const auto again = session.Dispatch(tap);
    ASSERT_TRUE(first && again);
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(session.OpenMessages(), (std::vector<std::string>{"Pedido Enviado com Sucesso!"}));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PEDIDO"), "1");
    EXPECT_EQ(Items(1).size(), 2u);
    const auto tickets = Tickets(p.kitchen, kitchen);
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_NE(tickets[0].find("Feijoada Média - QTD: 1\nPudim - QTD: 1\n"), std::string::npos) << tickets[0];
    session.End();
}

// Closing the account of a session whose cash desk has no printer: the order is recorded as closed, the
// waiter is told, and the session keeps its table and working set (closing again records again).
TEST_F(SessionsTest, ClosingWithoutTheCashDesksPrinterKeepsTheOrderRecordedAndTheTable) {
    web::Session session("order-close", [] { return std::make_unique<TUniMainModule>(); },
                         [] { return std::make_unique<web::Form>(); });
    auto& m = *dynamic_cast<TUniMainModule*>(session.MainModule());
    test_support::PointAt(m.SQLConectionFirebird, *fdb);
    m.SQLConectionFirebird.Open();
    OrderTest::Login(m);
    m.SisImpressoraPDV_Caixa = " ";
    TUniFrameGravaPedido f(m);
    PickTable(m, f, 24);
    AddItem(f, 15, "Pudim", 1, "12");
    const std::string working = WorkingSet(f);
    {
        web::SessionScope scope(&session);
        EXPECT_THROW(f.GravarPedido("X"), web::EAbort);
    }
    EXPECT_EQ(session.OpenMessages(), (std::vector<std::string>{"Sem Impressora Padrao do Caixa"}));
    EXPECT_EQ(Scalar("SELECT M.SITUACAO_MESA || P.IMPRIMEFECHAMENTO_MESA || P.VALOR_PEDIDO FROM MESA M JOIN PEDIDO P "
                     "ON P.CODIGO_PEDIDO = M.CODIGO_PEDIDO WHERE M.IDMESA = 24"),
              "XS12.0000");
    EXPECT_EQ(WorkingSet(f), working);
    EXPECT_EQ(m.SisCodigo_Mesa, "24");
    EXPECT_EQ(m.SisCodigo_Pedido, 1);
    session.End();
}

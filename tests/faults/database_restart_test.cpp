// The Firebird server stopped and started again under open sessions: a connection attaches again at its
// next use outside a transaction, a recording cut off in the middle leaves nothing behind and tells the
// waiter, and the next sending records and prints once; a screen that reads meanwhile says in the waiter's
// words that the database cannot be reached, and the same tap works once it is back.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "OrderFixture.h"
#include "PrintTestSupport.h"
#include "PrivateFirebird.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/Error.h"
#include "ordering/UFrameOpcoesMesa.h"
#include "ordering/UFrameSelecionaMesa.h"
#include "tests/ordering/OrderingTestSession.h"

namespace {

using faults_test::PrivateFirebird;
using faults_test::ServerDown;

std::string Count(db::Connection& c, const std::string& table) {
    db::ClientDataSet ds(c);
    ds.CommandText = "SELECT COUNT(*) FROM " + table;
    ds.Open();
    return ds.Fields(0).AsString();
}

class DatabaseRestart : public order_test::OrderTest {};

TEST_F(DatabaseRestart, ConnectionsAttachAgainAtTheirNextUseOutsideATransaction) {
    db::Connection idle, busy;
    for (db::Connection* c : {&idle, &busy}) {
        test_support::PointAt(*c, *fdb);
        c->Open();
    }
    busy.StartTransaction();
    busy.ExecuteDirect("INSERT INTO CLIENTE (CODIGO_CLIENTE, NOME_CLIENTE) VALUES (2, 'Meio Caminho')");
    {
        ServerDown down;
        // Inside the transaction the error tells the owner: its work is gone with the attachment.
        try {
            busy.ExecuteDirect("INSERT INTO CLIENTE (CODIGO_CLIENTE, NOME_CLIENTE) VALUES (3, 'Depois')");
            FAIL() << "a statement ran on a stopped server";
        } catch (const db::Error& e) {
            EXPECT_TRUE(e.ConnectionLost()) << e.IscCode() << " " << e.what();
        }
        EXPECT_THROW(busy.Commit(), db::Error);
        try {
            busy.Rollback();   // the client may take the dead transaction as rolled back
        } catch (const db::Error&) {
        }
        EXPECT_FALSE(busy.InTransaction());
        // While the server is down every use fails with the attach's error, and is tried again next time.
        for (int i = 0; i < 2; ++i) {
            try {
                Count(idle, "CLIENTE");
                FAIL() << "a read ran on a stopped server";
            } catch (const db::Error& e) {
                EXPECT_TRUE(e.ConnectionLost()) << e.IscCode() << " " << e.what();
            }
        }
    }
    // Back: both work at once, and the cut-off transaction left nothing.
    EXPECT_EQ(Count(idle, "CLIENTE WHERE CODIGO_CLIENTE > 1"), "0");
    EXPECT_EQ(Count(busy, "CLIENTE WHERE CODIGO_CLIENTE > 1"), "0");
    busy.StartTransaction();
    busy.ExecuteDirect("INSERT INTO CLIENTE (CODIGO_CLIENTE, NOME_CLIENTE) VALUES (4, 'Depois da volta')");
    busy.Commit();
    EXPECT_EQ(Count(idle, "CLIENTE WHERE CODIGO_CLIENTE > 1"), "1");

    // A connection that did not notice the restart: its first read runs again on a new attachment, and its
    // first transaction starts on one.
    {
        ServerDown down;
    }
    EXPECT_EQ(Count(idle, "CLIENTE"), "2");
    {
        ServerDown down;
    }
    busy.StartTransaction();
    busy.ExecuteDirect("DELETE FROM CLIENTE WHERE CODIGO_CLIENTE = 4");
    busy.Commit();
    EXPECT_EQ(Count(idle, "CLIENTE"), "1");
}

TEST_F(DatabaseRestart, ARecordingCutOffLeavesNothingAndTheNextSendingRecordsAndPrintsOnce) {
    const auto& p = tickets_test::TestPrinters();
    // The order asks for the day's ticket; another connection holds the day's counter, so the recording
    // waits there with its head and items written but not committed.
    Sql("UPDATE PRODUTO SET SENHA_PRODUTO = 'S' WHERE CODIGO_PRODUTO = 10");
    Sql("INSERT INTO SENHAPDV (DATA_SENHAPDV, NUMERO_SENHAPDV) VALUES (CURRENT_DATE, 7)");
    // A second waiter's session, at another table, that sees nothing of the restart.
    TUniMainModule other;
    test_support::PointAt(other.SQLConectionFirebird, *fdb);
    other.SQLConectionFirebird.Open();
    TUniFrameGravaPedido otherFrame(other);
    Login(other);
    PickTable(other, otherFrame, 21);

    PickTable(20);
    AddItem(10, "Feijoada Média", 2, "45", "bem passada", {2});
    AddItem(11, "Suco de Laranja", 1, "8");
    const std::string before = Stored();
    const std::string working = WorkingSet(*frame);
    const auto kitchen = print_test::JobsOf(p.kitchen).size();
    const auto bar = print_test::JobsOf(p.bar).size();

    auto blocker = std::make_unique<db::Connection>();
    test_support::PointAt(*blocker, *fdb);
    blocker->Open();
    blocker->StartTransaction();
    blocker->ExecuteDirect("UPDATE SENHAPDV SET NUMERO_SENHAPDV = 8");
    auto sending = std::async(std::launch::async, [&]() -> std::string {
        try {
            frame->GravarPedido("A");
            return "recorded";
        } catch (const std::exception& e) {
            return e.what();
        }
    });
    EXPECT_EQ(sending.wait_for(std::chrono::milliseconds(1500)), std::future_status::timeout) << sending.get();
    std::string told;
    {
        ServerDown down;
        told = sending.get();
        blocker.reset();
    }
    // The waiter hears that the database went away and that the order was not recorded.
    EXPECT_NE(told.find("Erro: a conexão com o banco de dados caiu"), std::string::npos) << told;
    EXPECT_NE(told.find("não foi gravado"), std::string::npos) << told;
    // followed by the database's own text
    EXPECT_TRUE(told.find("\nconnection shutdown") != std::string::npos ||
                told.find("\nError reading data from the connection") != std::string::npos) << told;
    // Nothing half-written, nothing printed, the working set as it was.
    EXPECT_EQ(Stored(), before);
    EXPECT_EQ(WorkingSet(*frame), working);
    EXPECT_EQ(print_test::JobsOf(p.kitchen).size(), kitchen);

    // The other session reads on as if nothing happened.
    PickTable(other, otherFrame, 21);

    // While the server is down a sending fails the same way and changes nothing.
    {
        ServerDown down;
        try {
            frame->GravarPedido("A");
            ADD_FAILURE() << "recorded on a stopped server";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Erro: a conexão com o banco de dados caiu"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(Stored(), before);

    // The next sending records the order once, with its ticket, and prints each item once.
    frame->GravarPedido("A");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PEDIDO"), "1");
    EXPECT_EQ(Items(1), (std::vector<std::string>{"1:10:Feijoada Média:2:45:90:N:3 [2=2,5]",
                                                  "2:11:Suco de Laranja:1:8:8:N:3"}));
    EXPECT_EQ(Scalar("SELECT SENHA_PEDIDO FROM PEDIDO WHERE CODIGO_PEDIDO = 1"), "8");
    EXPECT_EQ(Scalar("SELECT CODIGO_PEDIDO || SITUACAO_MESA FROM MESA WHERE IDMESA = 20"), "1A");
    EXPECT_EQ(print_test::JobsOf(p.kitchen).size(), kitchen + 1);
    EXPECT_EQ(print_test::JobsOf(p.bar).size(), bar + 1);

    // And the other waiter's sending after the restart records too.
    AddItem(otherFrame, 12, "Pastel de Queijo", 1, "6");
    otherFrame.GravarPedido("A");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PEDIDO"), "2");
}

class ScreensRestart : public ordering_test::DemoSessionSuite {};

TEST_F(ScreensRestart, ATableChosenWhileTheServerIsDownEndsWithAnAlertAndTheSameTapWorksAfter) {
    ordering_test::TestSession waiter("faults-screens");
    waiter.Login("Ana Souza", "1234");
    ASSERT_TRUE(waiter.Messages().empty()) << waiter.Messages().front();
    const std::string mesa = "pBody-FrameSelecionaMesa-";
    auto confirm = [&] { waiter.Tap(mesa + "UnimBitBtnConfirmaMesa", {{mesa + "EditCodigo_Mesa", "1"}}); };
    {
        ServerDown down;
        confirm();
        const auto messages = waiter.Messages();
        ASSERT_EQ(messages.size(), 1u);
        // The waiter's words first, then the database's own text.
        EXPECT_EQ(messages.front().rfind("Sem conexão com o banco de dados. Tente novamente em instantes.\n", 0), 0u)
            << messages.front();
        EXPECT_GT(messages.front().size(), std::string("Sem conexão com o banco de dados. Tente novamente em instantes.\n").size());
        waiter.Ok();
        EXPECT_TRUE(waiter.Form().FrameSelecionaMesa->Visible);
    }
    confirm();
    ASSERT_TRUE(waiter.Messages().empty()) << waiter.Messages().front();
    EXPECT_TRUE(waiter.Form().FrameOpcoesMesa->Visible);
    EXPECT_EQ(waiter.Module().SisCodigo_Mesa, "1");
}

}  // namespace

// A session that ends (time-out, page left) while its handler waits at the message box that follows a
// recording: the handler unwinds, and what was recorded and printed stays exactly once.
#include <gtest/gtest.h>

#include "OrderFixture.h"
#include "common/funcoes.h"
#include "PrintTestSupport.h"
#include "platform/web/Controls.h"
#include "platform/web/Form.h"
#include "platform/web/Session.h"

namespace {

using print_test::JobsOf;

// "Enviar" as the table options run it: total, record, success message, then leave the order screen.
class SendForm : public web::Form {
public:
    explicit SendForm(std::shared_ptr<int> afterMessage) : afterMessage_(std::move(afterMessage)) {
        Frame = add<TUniFrameGravaPedido>("FrameGravaPedido");
        Enviar = add<web::Button>("Enviar");
        Enviar->OnClick = [this] {
            Frame->Totalizar();
            Frame->GravarPedido("A");
            web::ShowMessage("Pedido Enviado com Sucesso!");
            ++*afterMessage_;
        };
    }
    TUniFrameGravaPedido* Frame;
    web::Button* Enviar;

private:
    std::shared_ptr<int> afterMessage_;   // handlers that went on past the message
};

class SessionEnd : public order_test::OrderTest {
protected:
    std::unique_ptr<web::Session> NewSession(const std::string& id) {
        auto s = std::make_unique<web::Session>(
            id,
            [this] {
                auto m = std::make_unique<TUniMainModule>();
                m->DiarioImpressao = journal.get();
                test_support::PointAt(m->SQLConectionFirebird, *fdb);
                m->SQLConectionFirebird.Open();
                Login(*m);
                return std::unique_ptr<web::Module>(std::move(m));
            },
            [this] { return std::unique_ptr<web::Form>(std::make_unique<SendForm>(afterMessage)); });
        s->Start();
        return s;
    }
    std::shared_ptr<int> afterMessage = std::make_shared<int>(0);
    static TUniMainModule& ModuleOf(web::Session& s) { return *dynamic_cast<TUniMainModule*>(s.MainModule()); }
    static SendForm& FormOf(web::Session& s) { return *dynamic_cast<SendForm*>(s.MainForm()); }
};

TEST_F(SessionEnd, ASessionEndedAtTheSuccessMessageKeepsItsOrderOnceAndANewSessionAddsToIt) {
    const auto& p = tickets_test::TestPrinters();
    const auto kitchen = JobsOf(p.kitchen).size();
    const auto bar = JobsOf(p.bar).size();
    {
        auto first = NewSession("faults-end-1");
        PickTable(ModuleOf(*first), *FormOf(*first).Frame, 22);
        AddItem(*FormOf(*first).Frame, 10, "Feijoada Média", 1, "40", "", {1});
        AddItem(*FormOf(*first).Frame, 11, "Suco de Laranja", 2, "8");
        const auto reply = first->Dispatch({1, "Enviar", "click", "", {}});
        ASSERT_TRUE(reply);
        EXPECT_EQ(first->OpenMessages(), (std::vector<std::string>{"Pedido Enviado com Sucesso!"}));
        // The phone leaves (or the session times out) without the OK; the phone's retry of the same tap
        // meanwhile gets the stored reply.
        EXPECT_EQ(first->Dispatch({1, "Enviar", "click", "", {}}), reply);
        first->End();
        EXPECT_EQ(*afterMessage, 0);
    }
    EXPECT_EQ(Items(1), (std::vector<std::string>{"1:10:Feijoada Média:1:40:40:N:3 [1=0]", "2:11:Suco de Laranja:2:8:16:N:3"}));
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + 1);
    EXPECT_EQ(JobsOf(p.bar).size(), bar + 1);

    // The page loaded again: a new session picks the table, sees both items, adds one and sends.
    auto second = NewSession("faults-end-2");
    PickTable(ModuleOf(*second), *FormOf(*second).Frame, 22);
    EXPECT_EQ(FormOf(*second).Frame->CDSProduto_Grid.RecordCount(), 2);
    AddItem(*FormOf(*second).Frame, 15, "Pudim", 1, "12");
    ASSERT_TRUE(second->Dispatch({1, "Enviar", "click", "", {}}));
    EXPECT_EQ(Items(1).size(), 3u);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM PEDIDO"), "1");
    const auto tickets = Tickets(p.kitchen, kitchen + 1);
    ASSERT_EQ(tickets.size(), 1u);
    EXPECT_TRUE(tickets[0].find("Pudim") != std::string::npos && tickets[0].find("Feijoada") == std::string::npos)
        << tickets[0];
    EXPECT_EQ(JobsOf(p.bar).size(), bar + 1);
    second->End();
}

// A session ended at the message of a failed printing: the order stays recorded with its items waiting,
// and the next session's sending prints them once.
TEST_F(SessionEnd, ASessionEndedAfterAFailedPrintingLeavesTheItemsForTheNextSending) {
    const auto& p = tickets_test::TestPrinters();
    Sql("UPDATE IMPRESSORA SET CAMINHO_IMPRESSORA = " + QuotedStr(p.refusingName) + " WHERE CODIGO_IMPRESSORA = 1");
    const auto kitchen = JobsOf(p.kitchen).size();
    {
        auto first = NewSession("faults-end-3");
        PickTable(ModuleOf(*first), *FormOf(*first).Frame, 23);
        AddItem(*FormOf(*first).Frame, 12, "Pastel de Queijo", 1, "6");
        ASSERT_TRUE(first->Dispatch({1, "Enviar", "click", "", {}}));
        ASSERT_EQ(first->OpenMessages().size(), 1u);
        EXPECT_NE(first->OpenMessages().front().find(p.refusingName), std::string::npos) << first->OpenMessages().front();
        first->End();
    }
    EXPECT_EQ(Marks(1), "S");
    Sql("UPDATE IMPRESSORA SET CAMINHO_IMPRESSORA = " + QuotedStr(p.kitchenName) + " WHERE CODIGO_IMPRESSORA = 1");
    auto second = NewSession("faults-end-4");
    PickTable(ModuleOf(*second), *FormOf(*second).Frame, 23);
    ASSERT_TRUE(second->Dispatch({1, "Enviar", "click", "", {}}));
    EXPECT_EQ(second->OpenMessages(), (std::vector<std::string>{"Pedido Enviado com Sucesso!"}));
    EXPECT_EQ(Marks(1), "N");
    EXPECT_EQ(Items(1).size(), 1u);
    EXPECT_EQ(JobsOf(p.kitchen).size(), kitchen + 1);
    second->End();
}

}  // namespace

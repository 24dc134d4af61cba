// Sessions of the ordering server built without HTTP, on a demo database on the test server: the table
// selection, the table options' tiles, the consumption list and the side menu.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ordering/MainModule.h"
#include "ordering/Mainm.h"
#include "ordering/ServerModule.h"
#include "ordering/UFrameCodigoProduto.h"
#include "ordering/UFrameConsultaConsumo.h"
#include "ordering/UFrameGravaPedido.h"
#include "ordering/UFrameListaCategorias.h"
#include "ordering/UFrameLogin.h"
#include "ordering/UFrameOpcoesMesa.h"
#include "ordering/UFrameSelecionaMesa.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/web/Session.h"
#include "tests/ordering/OrderingTestSession.h"
#include "tests/support/TempDatabase.h"

namespace fs = std::filesystem;

namespace {

const std::string Mesa = "pBody-FrameSelecionaMesa-";
const std::string Opcoes = "pBody-FrameOpcoesMesa-";

// One waiter's session, driven by the test.
class Waiter : public ordering_test::TestSession {
public:
    Waiter() : TestSession("table-session") {}

    // Logs in as Ana Souza, who has a sales configuration and a cash desk.
    void Login() { TestSession::Login("Ana Souza", "1234"); }

    // Types the code and taps "Confirmar".
    void Table(const std::string& code) {
        Tap(Mesa + "UnimBitBtnConfirmaMesa", {{Mesa + "EditCodigo_Mesa", code}});
    }

    // The menu's "Lançar por Código" (which leaves the table code as it is), the product's code, and the
    // item confirmed as it comes.
    void ItemByCode(const std::string& code) {
        OpenMenu(2);
        Tap("pBody-FrameCodigoProduto-UnimBitBtnConfirmaMesa", {{"pBody-FrameCodigoProduto-EditCodigo_Produto", code}});
        Tap("pBody-FrameLancarProduto-UnimButtonConfirma");
    }

    void Menu(int id) { Send({0, "UnimMenu1", "menu", std::to_string(id), {}}); }
    // Opens the menu when it is closed, then taps the item.
    void OpenMenu(int id) {
        if (!Form().UnimMenu1->Visible) Tap("pHeader-UnimImageMenu");
        Menu(id);
    }

    // The screens that show, by name (the order frame never does).
    std::vector<std::string> Showing() {
        std::vector<std::string> names;
        for (const auto& child : Form().pBody->Children())
            if (child->Visible) names.push_back(child->Name());
        return names;
    }

    // Whether the page puts the keyboard focus on the control.
    bool Focused(const std::string& id) const {
        return std::regex_search(html_, std::regex("id=\"" + id + "\"[^>]*autofocus"));
    }
};

class TableSession : public ordering_test::DemoSessionSuite {
protected:
    static void SetUpTestSuite() {
        DemoSessionSuite::SetUpTestSuite();
        // The cash desk's printer of the demo, for the bills, on the test run's spooler when there is one.
        // Its default destination stays as it is: other test programs rely on theirs at the same time.
        if (std::getenv("CUPS_DIR")) {
            const std::string queue = "bash -c 'source \"" + test_support::ProjectDir() +
                                      "/scripts/lib/cups.sh\" && add_pdf_queue CAIXA_1 \"CAIXA 1\" && add_pdf_queue " +
                                      PausedBar() + " " + PausedBar() + "'";
            ASSERT_EQ(std::system(queue.c_str()), 0);
        }
    }

    // A bar printer of this test program alone, made before the process reads its list of printers.
    static std::string PausedBar() { return "TS_BAR_" + std::to_string(getpid()); }

    static int Count(const std::string& sql) {
        db::Connection connection;
        test_support::PointAt(connection, *database_);
        connection.Open();
        db::ClientDataSet cds(connection, "CDSCount");
        cds.CommandText = sql;
        cds.Open();
        return cds.Fields(0).AsInteger();
    }
};

}  // namespace

TEST_F(TableSession, ConfirmingAKnownTableOpensItsOptions) {
    Waiter w;
    w.Login();
    w.Table("12");
    ASSERT_TRUE(w.Messages().empty());
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameOpcoesMesa"});
    EXPECT_EQ(w.Form().UnimLabelMesa->Caption, "Mesa/Comanda: 12");
    EXPECT_TRUE(w.Form().UnimImageMenu->Visible);
    EXPECT_EQ(w.Module().SisCodigo_Mesa, "12");
    EXPECT_EQ(w.Module().SisID_Mesa, 12);
    EXPECT_EQ(w.Module().SisCodigo_Pedido, 0);
    // The typed code stays in the edit.
    EXPECT_EQ(w.Form().FrameSelecionaMesa->EditCodigo_Mesa->Text, "12");
}

TEST_F(TableSession, CodesAreLookedUpExactlyAsTyped) {
    Execute({"INSERT INTO MESA (IDMESA, CODIGO_EMPRESA, CODIGO_MESA, NOME_MESA, CODIGO_PEDIDO, SITUACAO_MESA) "
             "VALUES (901, 1, 'D''Ar', 'COMANDA', 0, 'L')"});
    struct Case { const char* typed; bool found; } cases[] = {
        {"", false}, {"99", false}, {" 12", false}, {"12 ", true}, {"D'Ar", true}, {"d'ar", false},
        {"' OR 1=1 --", false}, {"12'", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.typed + "\"");
        Waiter w;
        w.Login();
        // A table already chosen stays the session's table when the next code is unknown.
        w.Table("3");
        w.OpenMenu(7);
        w.Table(c.typed);
        if (c.found) {
            EXPECT_TRUE(w.Messages().empty());
            EXPECT_EQ(w.Form().UnimLabelMesa->Caption, std::string("Mesa/Comanda: ") + c.typed);
            EXPECT_EQ(w.Module().SisCodigo_Mesa, c.typed);
            EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameOpcoesMesa"});
        } else {
            EXPECT_EQ(w.Messages(), std::vector<std::string>{"MESA/COMANDA Não cadastrada"});
            w.Ok();
            EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameSelecionaMesa"});
            EXPECT_EQ(w.Form().UnimLabelMesa->Caption, "Mesa/Comanda: 3");
            EXPECT_EQ(w.Module().SisCodigo_Mesa, "3");
            EXPECT_EQ(w.Module().SisID_Mesa, 3);
            EXPECT_EQ(w.Form().FrameSelecionaMesa->EditCodigo_Mesa->Text, c.typed);
        }
    }
}

TEST_F(TableSession, ClearEmptiesTheCodeOnly) {
    Waiter w;
    w.Login();
    w.Tap(Mesa + "UnimBitBtnLimpar", {{Mesa + "EditCodigo_Mesa", "15"}});
    EXPECT_EQ(w.Form().FrameSelecionaMesa->EditCodigo_Mesa->Text, "");
    EXPECT_EQ(w.Form().UnimLabelMesa->Caption, "Selecione a Mesa");
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameSelecionaMesa"});
    EXPECT_FALSE(w.Focused(Mesa + "EditCodigo_Mesa"));
    EXPECT_EQ(w.Module().SisCodigo_Mesa, "");
}

TEST_F(TableSession, IconAndCaptionOfEachTileDoTheSame) {
    struct Tile { const char* panel; const char* image; const char* label; std::vector<std::string> showing; } tiles[] = {
        {"UnimContainerPanel5", "UnimImage5", "UnimLabel5", {"FrameConsultaConsumo"}},
        {"UnimContainerPanel6", "UnimImage6", "UnimLabel6", {"FrameSelecionaMesa"}},
        {"UnimContainerPanel7", "UnimImage7", "UnimLabel7", {"FrameLogin"}},
        {"UnimContainerPanel2", "UnimImage2", "UnimLabel1", {"FrameOpcoesMesa"}},
    };
    for (const auto& tile : tiles) {
        for (const char* part : {tile.image, tile.label}) {
            SCOPED_TRACE(part);
            Waiter w;
            w.Login();
            w.Table("7");
            w.Tap(Opcoes + tile.panel + "-" + part);
            if (std::string(tile.panel) == "UnimContainerPanel2") {
                EXPECT_EQ(w.Messages(), std::vector<std::string>{"Favoritos não Disponível"});
                w.Ok();
            } else {
                EXPECT_TRUE(w.Messages().empty());
            }
            EXPECT_EQ(w.Showing(), tile.showing);
            // None of these ends the table: title, icon and the session's table stay.
            EXPECT_EQ(w.Form().UnimLabelMesa->Caption, "Mesa/Comanda: 7");
            EXPECT_TRUE(w.Form().UnimImageMenu->Visible);
            EXPECT_EQ(w.Module().SisCodigo_Mesa, "7");
            const bool leaves = tile.showing[0] == "FrameSelecionaMesa" || tile.showing[0] == "FrameLogin";
            EXPECT_EQ(w.Form().FrameSelecionaMesa->EditCodigo_Mesa->Text, leaves ? "" : "7");
            EXPECT_FALSE(w.Focused(Mesa + "EditCodigo_Mesa"));
        }
    }
}

TEST_F(TableSession, ConsumptionOkGoesBackToTheOptions) {
    Waiter w;
    w.Login();
    w.Table("8");
    w.Tap(Opcoes + "UnimContainerPanel5-UnimLabel5");
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameConsultaConsumo"});
    EXPECT_TRUE(w.Form().FrameConsultaConsumo->UnimListProdutos->Items.empty());
    EXPECT_EQ(w.Form().FrameConsultaConsumo->UnimLabelTotal_Pedido->Caption, "R$0,00");
    w.Send({0, "pBody-FrameConsultaConsumo-UnimListProdutos", "item", "0", {}});
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameConsultaConsumo"});
    w.Tap("pBody-FrameConsultaConsumo-UnimPanel3-UnimButtonGravarPedido");
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameOpcoesMesa"});
    EXPECT_EQ(w.Form().UnimLabelMesa->Caption, "Mesa/Comanda: 8");
}

TEST_F(TableSession, TheMenuIconOpensAndClosesTheMenu) {
    Waiter w;
    w.Login();
    // Hidden until a table is picked: its tap is refused.
    w.Tap("pHeader-UnimImageMenu");
    EXPECT_FALSE(w.Form().UnimMenu1->Visible);
    w.Table("4");
    w.Tap("pHeader-UnimImageMenu");
    EXPECT_TRUE(w.Form().UnimMenu1->Visible);
    std::vector<std::string> captions;
    for (const auto& item : w.Form().UnimMenu1->Items) captions.push_back(std::to_string(item.MenuId) + " " + item.Caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"0 Menu de Opções", "1 Cardápio", "2 Lançar por Código", "3 Favoritos",
                                                  "4 Enviar Pedido", "5 Consultar Consumo", "6 Fechar Conta",
                                                  "7 Outra Mesa", "8 Cancelar Item", "9 Fechar Menu"}));
    w.Tap("pHeader-UnimImageMenu");
    EXPECT_FALSE(w.Form().UnimMenu1->Visible);
}

TEST_F(TableSession, MenuItemsThatStayOnTheTable) {
    Waiter w;
    w.Login();
    w.Table("5");
    auto open = [&] { if (!w.Form().UnimMenu1->Visible) w.Tap("pHeader-UnimImageMenu"); };

    open();
    w.Menu(8);  // "Cancelar Item": nothing, the menu stays open
    EXPECT_TRUE(w.Form().UnimMenu1->Visible);
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameOpcoesMesa"});

    w.Menu(5);
    EXPECT_FALSE(w.Form().UnimMenu1->Visible);
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameConsultaConsumo"});
    EXPECT_EQ(w.Form().FrameConsultaConsumo->UnimLabelTotal_Pedido->Caption, "R$0,00");

    open();
    w.Menu(0);
    EXPECT_FALSE(w.Form().UnimMenu1->Visible);
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameOpcoesMesa"});

    open();
    w.Menu(3);  // "Favoritos": the tile's message; the menu stays open
    EXPECT_EQ(w.Messages(), std::vector<std::string>{"Favoritos não Disponível"});
    w.Ok();
    EXPECT_TRUE(w.Form().UnimMenu1->Visible);
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameOpcoesMesa"});

    w.Menu(9);
    EXPECT_FALSE(w.Form().UnimMenu1->Visible);

    open();
    w.Menu(7);  // "Outra Mesa": the code emptied and focused
    EXPECT_FALSE(w.Form().UnimMenu1->Visible);
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameSelecionaMesa"});
    EXPECT_EQ(w.Form().FrameSelecionaMesa->EditCodigo_Mesa->Text, "");
    EXPECT_TRUE(w.Focused(Mesa + "EditCodigo_Mesa"));
    EXPECT_EQ(w.Module().SisCodigo_Mesa, "5");
    EXPECT_EQ(w.Form().UnimLabelMesa->Caption, "Mesa/Comanda: 5");
}

TEST_F(TableSession, LeavingForTheLoginKeepsTheMenuAndTheTable) {
    Waiter w;
    w.Login();
    w.Table("6");
    w.Tap(Opcoes + "UnimContainerPanel7-UnimImage7");
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameLogin"});
    EXPECT_TRUE(w.Form().UnimImageMenu->Visible);
    EXPECT_EQ(w.Form().UnimLabelMesa->Caption, "Mesa/Comanda: 6");
    // The menu reaches the table's options again without a new login.
    w.OpenMenu(0);
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameOpcoesMesa"});
    EXPECT_EQ(w.Module().SisCodigo_Mesa, "6");
    // A new login hides the icon again.
    w.Tap(Opcoes + "UnimContainerPanel7-UnimLabel7");
    w.Login();
    EXPECT_FALSE(w.Form().UnimImageMenu->Visible);
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameSelecionaMesa"});
}

TEST_F(TableSession, ConsumptionListsTheWorkingSetAndItsTotal) {
    Waiter w;
    w.Login();
    w.Table("9");
    db::DataSet& itens = w.Form().FrameGravaPedido->CDSProduto_Grid;
    struct Item { int codigo; const char* nome; double qtd; const char* unit; const char* total; } items[] = {
        {12, "Suco", 2, "5.5", "11"},
        {7, "Água", 0.125, "8", "1"},
        {3, "Café", 1, "1.005", "1.01"},
        {5, "Pão de queijo", 1, "2.675", "2.68"},
        // Stored with an amount that is not quantity times price: shown as stored, counted as 2 x 3.
        {8, "Bolo", 2, "3", "5"},
    };
    for (const auto& i : items) {
        itens.Append();
        itens.FieldByName("Item").SetAsInteger(itens.RecordCount() + 1);
        itens.FieldByName("Codigo_Produto").SetAsInteger(i.codigo);
        itens.FieldByName("Nome_Produto").SetAsString(i.nome);
        itens.FieldByName("Qtdade_Produto").SetAsFloat(i.qtd);
        itens.FieldByName("Valor_Unitario").SetAsCurrency(Currency::Parse(i.unit));
        itens.FieldByName("ValorTotal_Item").SetAsCurrency(Currency::Parse(i.total));
        itens.Post();
    }
    itens.First();
    const Currency before = w.Form().FrameGravaPedido->Total_Pedido;

    const std::vector<std::string> lines{
        "12 - Suco [ QTD: 2,00 X R$ 5,50 = R$ 11,00 ]",
        "7 - Água [ QTD: 0,125 X R$ 8,00 = R$ 1,00 ]",
        "3 - Café [ QTD: 1,00 X R$ 1,01 = R$ 1,01 ]",
        "5 - Pão de queijo [ QTD: 1,00 X R$ 2,68 = R$ 2,68 ]",
        "8 - Bolo [ QTD: 2,00 X R$ 3,00 = R$ 5,00 ]",
    };
    for (int round = 0; round < 2; ++round) {  // the same list and total each time
        w.Tap(Opcoes + "UnimContainerPanel5-UnimLabel5");
        const TUniFrameConsultaConsumo& consumo = *w.Form().FrameConsultaConsumo;
        EXPECT_EQ(consumo.UnimListProdutos->Items, lines);
        // 11 + 1 + 1.01 + 2.68 + 6 (2 x 3, not the stored 5).
        EXPECT_EQ(consumo.UnimLabelTotal_Pedido->Caption, "R$21,69");
        EXPECT_EQ(itens.RecNo(), 5);   // left on the last row
        EXPECT_EQ(w.Form().FrameGravaPedido->Total_Pedido, before);
        w.Tap("pBody-FrameConsultaConsumo-UnimPanel3-UnimButtonGravarPedido");
    }
    // The page shows the lines escaped, as texts.
    w.Tap(Opcoes + "UnimContainerPanel5-UnimImage5");
    EXPECT_NE(w.Html().find("7 - Água [ QTD: 0,125 X R$ 8,00 = R$ 1,00 ]"), std::string::npos);
}

TEST_F(TableSession, AFailedRecordingShowsNoSuccessAndKeepsTheTable) {
    Execute({"INSERT INTO MESA (IDMESA, CODIGO_EMPRESA, CODIGO_MESA, NOME_MESA, CODIGO_PEDIDO, SITUACAO_MESA) "
             "VALUES (902, 1, 'Sumiu A', 'SUMIU', 0, 'L')",
             "INSERT INTO MESA (IDMESA, CODIGO_EMPRESA, CODIGO_MESA, NOME_MESA, CODIGO_PEDIDO, SITUACAO_MESA) "
             "VALUES (903, 1, 'Sumiu X', 'SUMIU', 0, 'L')"});
    auto answerAll = [](Waiter& w) {
        std::vector<std::string> seen;
        while (!w.Messages().empty()) {
            seen.push_back(w.Messages().front());
            w.Ok();
        }
        return seen;
    };
    // The table's row goes away after it was picked: the recording refuses.
    Waiter w;
    w.Login();
    w.Table("Sumiu A");
    Execute({"DELETE FROM MESA WHERE IDMESA = 902"});
    w.Tap(Opcoes + "UnimContainerPanel3-UnimLabel2");
    auto seen = answerAll(w);
    EXPECT_FALSE(seen.empty());
    for (const auto& text : seen) EXPECT_NE(text, "Pedido Enviado com Sucesso!");
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameOpcoesMesa"});
    EXPECT_EQ(w.Form().UnimLabelMesa->Caption, "Mesa/Comanda: Sumiu A");
    EXPECT_EQ(w.Module().SisCodigo_Mesa, "Sumiu A");
    EXPECT_EQ(w.Form().FrameSelecionaMesa->EditCodigo_Mesa->Text, "Sumiu A");

    // From the menu, "Fechar Conta" has shown the table selection already; the menu stays open.
    Waiter x;
    x.Login();
    x.Table("Sumiu X");
    Execute({"DELETE FROM MESA WHERE IDMESA = 903"});
    x.OpenMenu(6);
    seen = answerAll(x);
    EXPECT_FALSE(seen.empty());
    for (const auto& text : seen) EXPECT_NE(text, "Conta Fechada com Sucesso!");
    EXPECT_EQ(x.Showing(), std::vector<std::string>{"FrameSelecionaMesa"});
    EXPECT_EQ(x.Form().UnimLabelMesa->Caption, "Mesa/Comanda: Sumiu X");
    EXPECT_EQ(x.Form().FrameSelecionaMesa->EditCodigo_Mesa->Text, "Sumiu X");
    EXPECT_TRUE(x.Form().UnimMenu1->Visible);
    EXPECT_EQ(x.Module().SisCodigo_Mesa, "Sumiu X");
}

TEST_F(TableSession, EnviarRecordsThenEmptiesTheTitleAndFocusesTheCode) {
    struct Way { const char* name; bool menu; } ways[] = {{"tile", false}, {"menu 4", true}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        Waiter w;
        w.Login();
        w.Table("14");
        w.ItemByCode("4");   // water: no production ticket
        ASSERT_TRUE(w.Messages().empty());
        w.Tap("pHeader-UnimImageMenu");
        w.Menu(0);
        if (way.menu) w.OpenMenu(4);
        else w.Tap(Opcoes + "UnimContainerPanel3-UnimImage3");
        ASSERT_EQ(w.Messages(), std::vector<std::string>{"Pedido Enviado com Sucesso!"});
        // Recorded before the message: the table's order holds the item.
        EXPECT_GE(Count("SELECT COUNT(*) FROM PEDIDO_PRODUTO I JOIN MESA M ON M.CODIGO_PEDIDO = I.CODIGO_PEDIDO "
                        "WHERE M.CODIGO_MESA = '14'"), 1);
        EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameOpcoesMesa"});
        w.Ok();
        EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameSelecionaMesa"});
        EXPECT_EQ(w.Form().UnimLabelMesa->Caption, "");
        EXPECT_EQ(w.Form().FrameSelecionaMesa->EditCodigo_Mesa->Text, "");
        EXPECT_TRUE(w.Focused(Mesa + "EditCodigo_Mesa"));
        EXPECT_FALSE(w.Form().UnimMenu1->Visible);
        EXPECT_TRUE(w.Form().UnimImageMenu->Visible);
        EXPECT_EQ(w.Module().SisCodigo_Mesa, "");
        EXPECT_TRUE(w.Form().FrameGravaPedido->CDSProduto_Grid.IsEmpty());

        // The menu's "Enviar Pedido" with no table: the recording refuses, no success, the menu stays.
        w.OpenMenu(4);
        ASSERT_EQ(w.Messages().size(), 1u);
        EXPECT_NE(w.Messages()[0], "Pedido Enviado com Sucesso!");
        w.Ok();
        EXPECT_TRUE(w.Form().UnimMenu1->Visible);
        EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameSelecionaMesa"});
    }
}

// The bar's printer paused: its ticket waits in the spooler, and the same reply tells the waiter so.
TEST_F(TableSession, EnviarNamesAPausedPrinterBesideItsSuccess) {
    if (!std::getenv("CUPS_DIR")) GTEST_SKIP() << "no spooler of the test run";
    ASSERT_EQ(std::system(("cupsdisable " + PausedBar()).c_str()), 0);
    Execute({"UPDATE IMPRESSORA SET CAMINHO_IMPRESSORA = '" + PausedBar() + "' WHERE CODIGO_IMPRESSORA = 2"});
    Waiter w;
    w.Login();
    w.Table("23");
    w.ItemByCode("7");   // orange juice: the bar's ticket
    w.OpenMenu(4);       // "Enviar Pedido"
    EXPECT_EQ(w.Messages(), std::vector<std::string>{"Pedido Enviado com Sucesso!\nA impressora \"" + PausedBar() +
                                                     "\" está pausada: o pedido fica na fila de impressão até que "
                                                     "alguém a libere."});
    Execute({"UPDATE IMPRESSORA SET CAMINHO_IMPRESSORA = 'BAR' WHERE CODIGO_IMPRESSORA = 2"});
    EXPECT_EQ(std::system(("cupsenable " + PausedBar()).c_str()), 0);
}

TEST_F(TableSession, EnviarWithNothingEnteredStillRecords) {
    Waiter w;
    w.Login();
    w.Table("15");
    w.Tap(Opcoes + "UnimContainerPanel3-UnimLabel2");
    ASSERT_EQ(w.Messages(), std::vector<std::string>{"Pedido Enviado com Sucesso!"});
    w.Ok();
    EXPECT_EQ(w.Form().UnimLabelMesa->Caption, "");
    EXPECT_TRUE(w.Focused(Mesa + "EditCodigo_Mesa"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM MESA WHERE CODIGO_MESA = '15' AND SITUACAO_MESA = 'L' AND CODIGO_PEDIDO > 0"), 1);
}

TEST_F(TableSession, FecharContaShowsTheTablesFirstAndKeepsTheTitle) {
    // Tile; then the menu after "Lançar pelo Código" (the code edit emptied) and after "Cardápio" (kept).
    struct Way { const char* name; const char* before; bool menu; const char* code; } ways[] = {
        {"tile", nullptr, false, "16"},
        {"menu after Lançar pelo Código", "UnimContainerPanel1-UnimImageCodigoProduto", true, ""},
        {"menu after Cardápio", "pHeader-UnimLabelCardapio", true, "16"},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        Waiter w;
        w.Login();
        w.Table("16");
        w.ItemByCode("4");
        w.Tap("pHeader-UnimImageMenu");
        w.Menu(0);
        if (way.before) w.Tap(Opcoes + way.before);
        if (way.menu) w.OpenMenu(6);
        else w.Tap(Opcoes + "UnimContainerPanel4-UnimLabel4");
        ASSERT_EQ(w.Messages(), std::vector<std::string>{"Conta Fechada com Sucesso!"});
        // While the message is open, the table selection shows already.
        EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameSelecionaMesa"});
        EXPECT_EQ(Count("SELECT COUNT(*) FROM MESA WHERE CODIGO_MESA = '16' AND SITUACAO_MESA = 'X'"), 1);
        w.Ok();
        EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameSelecionaMesa"});
        EXPECT_EQ(w.Form().UnimLabelMesa->Caption, "Mesa/Comanda: 16");
        EXPECT_EQ(w.Form().FrameSelecionaMesa->EditCodigo_Mesa->Text, way.code);
        EXPECT_FALSE(w.Form().UnimMenu1->Visible);
        EXPECT_EQ(w.Module().SisCodigo_Mesa, "");
    }
}

TEST_F(TableSession, ConfirmingATableAgainDropsWhatWasNotSent) {
    Waiter w;
    w.Login();
    w.Table("17");
    w.ItemByCode("4");
    w.ItemByCode("5");
    db::MemTable& itens = w.Form().FrameGravaPedido->CDSProduto_Grid;
    ASSERT_EQ(itens.RecordCount(), 2);
    // An unknown code after "Outra Mesa" keeps the table and what was entered for it.
    w.OpenMenu(7);
    w.Table("nenhuma");
    w.Ok();
    EXPECT_EQ(w.Module().SisCodigo_Mesa, "17");
    EXPECT_EQ(itens.RecordCount(), 2);
    // The same table confirmed again starts from what is stored: nothing.
    w.Table("17");
    EXPECT_EQ(w.Showing(), std::vector<std::string>{"FrameOpcoesMesa"});
    EXPECT_TRUE(itens.IsEmpty());
    EXPECT_TRUE(w.Form().FrameGravaPedido->CDSDetalhesProduto.IsEmpty());
}

// Two waiters at one table: what one sends is in the other's "Consumo" at once, though the other's session
// read the table (and its empty order) just before.
TEST_F(TableSession, AnOrderSentIsInAnotherWaitersConsumptionAtOnce) {
    Waiter ana, bia;
    ana.Login();
    bia.Login();
    bia.Table("18");
    bia.Tap(Opcoes + "UnimContainerPanel5-UnimLabel5");
    EXPECT_TRUE(bia.Form().FrameConsultaConsumo->UnimListProdutos->Items.empty());
    bia.Tap("pBody-FrameConsultaConsumo-UnimPanel3-UnimButtonGravarPedido");

    ana.Table("18");
    ana.ItemByCode("4");
    ana.Tap("pHeader-UnimImageMenu");
    ana.Menu(0);
    ana.Tap(Opcoes + "UnimContainerPanel3-UnimImage3");
    ASSERT_EQ(ana.Messages(), std::vector<std::string>{"Pedido Enviado com Sucesso!"});
    ana.Ok();

    bia.OpenMenu(7);
    bia.Table("18");
    bia.Tap(Opcoes + "UnimContainerPanel5-UnimLabel5");
    const auto& lines = bia.Form().FrameConsultaConsumo->UnimListProdutos->Items;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("4 - ", 0), 0u) << lines[0];
}

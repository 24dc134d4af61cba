// Sessions of the reports server built without HTTP, against a small fixture on the test server: the
// session start, the login, the navigation, each report's rows and total, and what a crafted post can do.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/DateTime.h"
#include "platform/db/Connection.h"
#include "platform/web/LoginThrottle.h"
#include "platform/web/Session.h"
#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/ServerModule.h"
#include "reports/UFrameContasReceber.h"
#include "reports/UFrameListaClientes.h"
#include "reports/UFrameListaProdutos.h"
#include "reports/UFrameLogin.h"
#include "reports/UFrameMovimentacaoCaixa.h"
#include "reports/UFrameNFe.h"
#include "reports/UFrameOpcoes.h"
#include "reports/UFrameResultadoContasReceber.h"
#include "reports/UFrameResultadoMovimentacaoCaixa.h"
#include "reports/UFrameResultadoNFe.h"
#include "reports/UFrameResultadoResumoCaixa.h"
#include "reports/UFrameResultadoVendaPorPeriodo.h"
#include "reports/UFrameResumoCaixa.h"
#include "reports/UFrameVendaPorPeriodo.h"
#include "tests/support/SessionDriver.h"
#include "tests/support/TempDatabase.h"

namespace fs = std::filesystem;

namespace {

using test_support::Values;
using Rows = std::vector<std::vector<std::string>>;

// One browser session, driven by the test: taps with posted values, menu items and the OK of message boxes.
class TestSession : public test_support::SessionDriver<TUniMainModule, TMainmForm> {
public:
    // Dismisses message boxes until none remains. Tests call this after checking Messages(), so a
    // pending box does not carry over into the next step's check.
    void OkAll() {
        while (!Messages().empty()) Ok();
    }

    // The header icon toggles the menu, as the navigation test shows, so it is tapped only when
    // the menu is closed. The item id then goes out as a "menu" event. The tests use 0 for the
    // options screen, 1 to 6 for the screens and 7 for "Fechar Menu".
    void Menu(int id) {
        if (!Form().UnimMenu1->Visible) Tap("UnimPanel1-UnimImageMenu");
        Send("UnimMenu1", "menu", std::to_string(id), {});
    }

    // Chooses the user by name (absent: no item), types the password and taps "Entrar".
    void Login(const std::string& name, const std::string& password) {
        // The name must match an item exactly, so "Bia " has to be given with its trailing blank.
        // If several items matched, the last would win.
        const auto& items = Form().FrameLogin->EditNome_Usuario->Items;
        // Stays empty when the name is not among the items, so the select is posted with no
        // position.
        std::string index;
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i] == name) index = std::to_string(i);
        // The select is posted by its item's position, not its text. The password goes with the
        // same tap, so one call both fills the fields and presses "Entrar".
        Tap("UnimPanelPrincipal-FrameLogin-UnimButtonEntrar", {{"UnimPanelPrincipal-FrameLogin-EditNome_Usuario", index},
                                                               {"UnimPanelPrincipal-FrameLogin-EditSenha_Usuario", password}});
    }

    // The names of the visible screens of the body.
    std::vector<std::string> VisibleScreens() {
        // Names are collected in the order of the body's children, so a test can compare the
        // result with a single-element vector when one screen is up.
        std::vector<std::string> out;
        for (const auto& child : Form().UnimPanelPrincipal->Children())
            if (child->Visible) out.push_back(child->Name());
        return out;
    }

    // Taps "Consultar" on a parameter screen with the given dates (yyyy-mm-dd as a phone posts them) and
    // the chosen item of its select (empty: not posted).
    void Consultar(const std::string& screen, const std::string& start, const std::string& end,
                   const std::string& selectName = "", const std::string& item = "") {
        // Control ids on the wire are the chain of parent names joined by "-", starting at the
        // body panel.
        const std::string p = "UnimPanelPrincipal-" + screen + "-";
        Values values{{p + "EditDataInicial", start}, {p + "EditDataFinal", end}};
        // The select is posted only when a name is given. Otherwise the tap carries just the two
        // dates.
        if (!selectName.empty()) values.push_back({p + selectName, item});
        // Every report's parameter screen uses the same button name, so one helper serves all of
        // them.
        Tap(p + "UnimBitBtnConsultarVendas", values);
    }
};

// The header and the rows of a grid as its source shows them.
Rows GridRows(const web::DataGrid& grid) {
    // An empty result means the grid has no source.
    Rows rows;
    const web::GridSource* s = grid.Source();
    // Without a source there is no header either. This differs from a source with no fields, which
    // yields one empty header row: Rows{{}}, as a closed dataset gives.
    if (!s) return rows;
    std::vector<std::string> header;
    // The header uses the field labels, not the field names, so comparisons read like the phone's
    // screen.
    for (std::size_t f = 0; f < s->FieldCount(); ++f) header.push_back(s->FieldLabel(f));
    rows.push_back(header);
    for (std::size_t r = 0; r < s->RowCount(); ++r) {
        std::vector<std::string> row;
        // DisplayText gives the formatted cell, with comma decimals and dd/mm/yyyy dates, which is
        // what the expected rows spell out.
        for (std::size_t f = 0; f < s->FieldCount(); ++f) row.push_back(s->DisplayText(r, f));
        rows.push_back(row);
    }
    return rows;
}

// A column of a grid's rows (without the header).
std::vector<std::string> Column(const web::DataGrid& grid, std::size_t field) {
    std::vector<std::string> out;
    const Rows rows = GridRows(grid);
    // Starts at 1 to skip the header row. A grid without a source therefore gives an empty column.
    for (std::size_t r = 1; r < rows.size(); ++r) out.push_back(rows[r][field]);
    return out;
}

// Formats a quoted SQL timestamp literal. For example, 2 March 2021 at 12:00 gives "'2021-03-02
// 12:00:00'", 21 characters, well within the buffer.
std::string Stamp(const DateTime& d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "'%04d-%02d-%02d %02d:%02d:%02d'", d.year, d.month, d.day, d.hour, d.minute, d.second);
    return buf;
}

// The fixture: a company, users, three cash desks, four payment methods and the movements, orders,
// invoices, instalments, customers and products of the reports, most of them in 1 to 10 March 2021.
std::vector<std::string> Fixture() {
    // Execute runs these in order against the suite's database. The rows are chosen for edge
    // cases. Ana's stored password has blanks at both ends. Bia's name ends with a blank, and she
    // has no password and no CONFIGVENDA row. João's name holds two quotes, doubled inside the
    // literal. Ana's configuration row gives desk 2 and seller 3, which the login test reads back.
    // Order 200 is stamped with the current time so the today test finds it.
    return {
        "INSERT INTO EMPRESA (CODIGO_EMPRESA, RAZAO_EMPRESA, FANTASIA_EMPRESA) VALUES (1, 'Loja Exemplo Ltda', 'Loja Exemplo')",
        "INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (1, 'Ana', ' Segredo ')",
        "INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (2, 'Bia ', NULL)",
        "INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (3, 'João D''Ávila', '4321')",
        "INSERT INTO CONFIGVENDA (CODIGO_EMPRESA, CODIGO_USUARIO, CAIXA_PADRAO, VENDEDOR_PADRAO) VALUES (1, 1, 2, 3)",
        "INSERT INTO CAIXA (CODIGO_EMPRESA, CODIGO_CAIXA, NOME_CAIXA) VALUES (1, 1, 'CAIXA 1')",
        "INSERT INTO CAIXA (CODIGO_EMPRESA, CODIGO_CAIXA, NOME_CAIXA) VALUES (1, 2, 'CAIXA 2')",
        "INSERT INTO CAIXA (CODIGO_EMPRESA, CODIGO_CAIXA, NOME_CAIXA) VALUES (1, 3, 'CAIXA 3')",
        "INSERT INTO FORMAPAGAMENTO VALUES (1, 'DINHEIRO')",
        "INSERT INTO FORMAPAGAMENTO VALUES (2, 'CARTAO')",
        "INSERT INTO FORMAPAGAMENTO VALUES (3, 'PIX')",
        "INSERT INTO FORMAPAGAMENTO VALUES (4, 'CHEQUE')",
        // Desk 2 in the period: credits of 100 and 50 (method 1), a debit of 30 (method 2), an "X" and a
        // lower-case "c" (listed, never counted), 10 at 23:59:00 of the end day (in) and 1000 at 23:59:30 (out).
        "INSERT INTO MOVTOCAIXA VALUES (1, 1, 2, '2021-03-01 00:00:00', 'VENDA 1', 'C', 100, 1, NULL)",
        "INSERT INTO MOVTOCAIXA VALUES (1, 2, 2, '2021-03-02 12:00:00', 'VENDA 2', 'C', 50, 1, NULL)",
        "INSERT INTO MOVTOCAIXA VALUES (1, 3, 2, '2021-03-03 09:15:00', 'SANGRIA', 'D', 30, 2, NULL)",
        "INSERT INTO MOVTOCAIXA VALUES (1, 4, 2, '2021-03-04 10:00:00', 'ESTORNO', 'X', 999, 1, NULL)",
        "INSERT INTO MOVTOCAIXA VALUES (1, 5, 2, '2021-03-05 10:00:00', 'MINUSCULA', 'c', 7, 1, NULL)",
        "INSERT INTO MOVTOCAIXA VALUES (1, 6, 2, '2021-03-10 23:59:00', 'ULTIMO MINUTO', 'C', 10, 3, NULL)",
        "INSERT INTO MOVTOCAIXA VALUES (1, 7, 2, '2021-03-10 23:59:30', 'FORA DO PERIODO', 'C', 1000, 3, NULL)",
        "INSERT INTO MOVTOCAIXA VALUES (1, 8, 2, '2021-02-28 23:59:59', 'ANTES', 'C', 1000, 1, NULL)",
        "INSERT INTO MOVTOCAIXA VALUES (1, 9, 1, '2021-03-02 10:00:00', 'OUTRO CAIXA', 'C', 500, 1, NULL)",
        "INSERT INTO MOVTOCAIXA VALUES (2, 1, 2, '2021-03-02 10:00:00', 'OUTRA EMPRESA', 'C', 700, 1, NULL)",
        // Desk 3: a debit only.
        "INSERT INTO MOVTOCAIXA VALUES (1, 10, 3, '2021-03-06 08:00:00', 'PAGAMENTO', 'D', 30, 2, NULL)",
        // Customers and orders: two of customer 17 (100.00 and 25.50), one of customer 3 (10.00) at 23:59:00
        // of the end day, one of customer 3 without a total; out: 23:59:30, another company.
        "INSERT INTO CLIENTE (CODIGO_CLIENTE, NOME_CLIENTE, CPF_CLIENTE, TELEFONE1_CLIENTE) VALUES (17, 'CASA-NOVA', '111.222.333-44', '(11) 5555-0017')",
        "INSERT INTO CLIENTE (CODIGO_CLIENTE, NOME_CLIENTE, CPF_CLIENTE, TELEFONE1_CLIENTE) VALUES (3, 'CLIENTE TRES', NULL, NULL)",
        "INSERT INTO CLIENTE (CODIGO_CLIENTE, NOME_CLIENTE) VALUES (5, 'ANTONIO')",
        "INSERT INTO PEDIDO (CODIGO_EMPRESA, CODIGO_PEDIDO, DATA_PEDIDO, CODIGO_CLIENTE, NOME_CLIENTE, VALOR_PEDIDO) "
        "VALUES (1, 101, '2021-03-02 10:00:00', 17, 'CASA-NOVA', 100)",
        "INSERT INTO PEDIDO (CODIGO_EMPRESA, CODIGO_PEDIDO, DATA_PEDIDO, CODIGO_CLIENTE, NOME_CLIENTE, VALOR_PEDIDO) "
        "VALUES (1, 102, '2021-03-05 18:30:00', 17, 'CASA-NOVA', 25.5)",
        "INSERT INTO PEDIDO (CODIGO_EMPRESA, CODIGO_PEDIDO, DATA_PEDIDO, CODIGO_CLIENTE, NOME_CLIENTE, VALOR_PEDIDO) "
        "VALUES (1, 103, '2021-03-10 23:59:00', 3, 'CLIENTE TRES', 10)",
        "INSERT INTO PEDIDO (CODIGO_EMPRESA, CODIGO_PEDIDO, DATA_PEDIDO, CODIGO_CLIENTE, NOME_CLIENTE, VALOR_PEDIDO) "
        "VALUES (1, 104, '2021-03-06 12:00:00', 3, 'CLIENTE TRES', NULL)",
        "INSERT INTO PEDIDO (CODIGO_EMPRESA, CODIGO_PEDIDO, DATA_PEDIDO, CODIGO_CLIENTE, NOME_CLIENTE, VALOR_PEDIDO) "
        "VALUES (1, 105, '2021-03-10 23:59:30', 3, 'CLIENTE TRES', 99)",
        "INSERT INTO PEDIDO (CODIGO_EMPRESA, CODIGO_PEDIDO, DATA_PEDIDO, CODIGO_CLIENTE, NOME_CLIENTE, VALOR_PEDIDO) "
        "VALUES (2, 106, '2021-03-03 10:00:00', 17, 'CASA-NOVA', 77)",
        // An order as the ordering server records it: company 1, status "P", stamped now.
        "INSERT INTO PEDIDO (CODIGO_EMPRESA, CODIGO_PEDIDO, DATA_PEDIDO, STATUS_PEDIDO, CODIGO_CLIENTE, NOME_CLIENTE, "
        "CODIGO_MESA, VALOR_PEDIDO) VALUES (1, 200, " + Stamp(DateTime::Now()) + ", 'P', 1, 'CONSUMIDOR FINAL', '12', 42.9)",
        // Invoices: two in the period, one after it.
        "INSERT INTO NFE (CODIGO_EMPRESA, NUMERO_NFE, EMISSAO_NFE, CODIGO_CLIENTE, NOME_CLIENTE, CNPJCPF_CLIENTE, TOTAL_NFE) "
        "VALUES (1, 1001, '2021-03-02 00:00:00', 17, 'CASA-NOVA', '12.345.678/0001-90', 1234.5)",
        "INSERT INTO NFE (CODIGO_EMPRESA, NUMERO_NFE, EMISSAO_NFE, CODIGO_CLIENTE, NOME_CLIENTE, CNPJCPF_CLIENTE, TOTAL_NFE) "
        "VALUES (1, 1002, '2021-03-09 00:00:00', 3, 'CLIENTE TRES', '123.456.789-00', 35.5)",
        "INSERT INTO NFE (CODIGO_EMPRESA, NUMERO_NFE, EMISSAO_NFE, CODIGO_CLIENTE, NOME_CLIENTE, CNPJCPF_CLIENTE, TOTAL_NFE) "
        "VALUES (1, 1003, '2021-03-11 00:00:00', 3, 'CLIENTE TRES', '123.456.789-00', 1)",
        // Instalments: customer 17 one paid and one open, customer 3 one; one due after the period.
        "INSERT INTO DUPLICATA (CODIGO_EMPRESA, CODIGO_DUPLICATA, CODIGO_CLIENTE, NOME_CLIENTE, VENCIMENTO_DUPLICATA, "
        "VALOR_DUPLICATA, PAGAMENTO_DUPLICATA, VALORPAGO_DUPLICATA) VALUES (1, 1, 17, 'CASA-NOVA', '2021-03-03 00:00:00', 100, '2021-03-03 00:00:00', 100)",
        "INSERT INTO DUPLICATA (CODIGO_EMPRESA, CODIGO_DUPLICATA, CODIGO_CLIENTE, NOME_CLIENTE, VENCIMENTO_DUPLICATA, "
        "VALOR_DUPLICATA) VALUES (1, 2, 17, 'CASA-NOVA', '2021-03-08 00:00:00', 50)",
        "INSERT INTO DUPLICATA (CODIGO_EMPRESA, CODIGO_DUPLICATA, CODIGO_CLIENTE, NOME_CLIENTE, VENCIMENTO_DUPLICATA, "
        "VALOR_DUPLICATA) VALUES (1, 3, 3, 'CLIENTE TRES', '2021-03-09 00:00:00', 20)",
        "INSERT INTO DUPLICATA (CODIGO_EMPRESA, CODIGO_DUPLICATA, CODIGO_CLIENTE, NOME_CLIENTE, VENCIMENTO_DUPLICATA, "
        "VALOR_DUPLICATA) VALUES (1, 4, 3, 'CLIENTE TRES', '2021-03-11 00:00:00', 20)",
        // Products: with price and stock, with a price and no stock row, without a price row of company 1,
        // without a name.
        "INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO) VALUES (1, 'Suco D''Uva')",
        "INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO) VALUES (2, 'Agua 500ml')",
        "INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO) VALUES (3, 'Sem Preco')",
        "INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO) VALUES (4, NULL)",
        "INSERT INTO PRODUTO_EMPRESA VALUES (1, 1, 8.5)",
        "INSERT INTO PRODUTO_EMPRESA VALUES (1, 2, 3)",
        "INSERT INTO PRODUTO_EMPRESA VALUES (2, 3, 9)",
        "INSERT INTO PRODUTO_EMPRESA VALUES (1, 4, 1)",
        "INSERT INTO SALDOESTOQUE VALUES (1, 1, 12.5)",
    };
}

// One database, one working folder and one connection file serve the whole suite. Two tests
// rewrite the connection file and restore it before they end, so later tests still connect to the
// fixture.
class ReportsSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Created before the folder because the fixture rows must exist before any session opens a
        // connection.
        database_ = std::make_unique<test_support::TempDatabase>(true, false);
        Execute(Fixture());
        std::string pattern = (fs::temp_directory_path() / "reports-session-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place and creates the directory. The string's
        // data() is writable, so the pattern can be edited directly.
        folder_ = mkdtemp(pattern.data());
        // Sessions read this file when they start. That is why the tests that rewrite it do so
        // before constructing a TestSession.
        WriteConnectionFile(database_->Location());
        // The previous directory is kept so teardown can return to it.
        previous_ = fs::current_path();
        // The program's relative paths now resolve inside the temporary folder rather than
        // wherever the test runner started.
        fs::current_path(folder_);
        WriteProgramPictures();
    }

    static void TearDownTestSuite() {
        // Returns to the old directory before deleting the folder, so later suites do not run
        // inside a removed directory.
        fs::current_path(previous_);
        // The error_code overload keeps a failed removal from throwing out of teardown.
        std::error_code ec;
        fs::remove_all(folder_, ec);
        database_.reset();
    }

    static void WriteConnectionFile(const std::string& line) {
        // trunc replaces the whole file with one CRLF-ended line. The temporary stream closes at
        // the end of the statement, so the next session sees the new content at once.
        std::ofstream(fs::path(folder_) / "ConexaoFirebird.ini", std::ios::trunc) << line << "\r\n";
    }

    static void Execute(const std::vector<std::string>& statements) {
        // A fresh connection for each batch of statements, pointed at the suite's database. It
        // goes away when the function returns.
        db::Connection connection;
        test_support::PointAt(connection, *database_);
        connection.Open();
        for (const auto& sql : statements) connection.ExecuteDirect(sql);
    }

    // A session logged in as Ana, on the options screen.
    static std::unique_ptr<TestSession> LoggedIn() {
        auto s = std::make_unique<TestSession>();
        // Posts "Segredo" without blanks, although the stored password is " Segredo ". This works
        // because the login trims both sides, as the login test proves.
        s->Login("Ana", "Segredo");
        return s;
    }

    // These are static because SetUpTestSuite and TearDownTestSuite are static. Their definitions
    // follow the class.
    static std::unique_ptr<test_support::TempDatabase> database_;
    static std::string folder_;
    static fs::path previous_;
};

std::unique_ptr<test_support::TempDatabase> ReportsSession::database_;
std::string ReportsSession::folder_;
fs::path ReportsSession::previous_;

// ---- session start and login ----

TEST_F(ReportsSession, SessionStartBuildsTheScreensAndShowsTheLoginUnderTheCompanyName) {
    // A fresh session, not logged in, straight after the start.
    TestSession s;
    std::vector<std::string> built;
    for (const auto& child : s.Form().UnimPanelPrincipal->Children()) built.push_back(child->Name());
    // The expected order is the order in which the screens are built. Every report screen exists
    // from the start, hidden, not only after its first use.
    EXPECT_EQ(built, (std::vector<std::string>{
                         "FrameLogin", "FrameVendaPorPeriodo", "FrameOpcoes", "FrameResultadoVendaPorPeriodo",
                         "FrameListaProdutos", "FrameListaClientes", "FrameMovimentacaoCaixa",
                         "FrameResultadoMovimentacaoCaixa", "FrameResumoCaixa", "FrameResultadoResumoCaixa", "FrameNFe",
                         "FrameResultadoNFe", "FrameContasReceber", "FrameResultadoContasReceber"}));
    EXPECT_EQ(s.VisibleScreens(), std::vector<std::string>{"FrameLogin"});
    const TUniFrameLogin& login = *s.Form().FrameLogin;
    EXPECT_EQ(login.UnimLabelNomeEmpresa->Caption, "Loja Exemplo");
    EXPECT_EQ(login.EditNome_Usuario->Items, (std::vector<std::string>{"Ana", "Bia ", "João D'Ávila"}));
    // -1 means no user is chosen, so "Entrar" without a choice gives "Selecione o Usuário".
    EXPECT_EQ(login.EditNome_Usuario->ItemIndex(), -1);
    // The menu icon stays hidden until a login succeeds.
    EXPECT_FALSE(s.Form().UnimImageMenu->Visible);
    EXPECT_EQ(s.Form().UnimLabelUsuario->Caption, "");
    // Both dates start at today; the customer selects offer "--TODOS--" and the customers by name.
    const DateTime today = DateTime::Now();
    // Only the day is compared, so the test does not depend on the time of day.
    EXPECT_EQ(s.Form().FrameNFe->EditDataInicial->Date().day, today.day);
    // Items read "code - name" and are ordered by name, not by code: ANTONIO (5), CASA-NOVA (17),
    // CLIENTE TRES (3).
    EXPECT_EQ(s.Form().FrameVendaPorPeriodo->EditCodigo_Cliente->Items,
              (std::vector<std::string>{"--TODOS--", "5 - ANTONIO", "17 - CASA-NOVA", "3 - CLIENTE TRES"}));
    EXPECT_EQ(s.Form().FrameContasReceber->EditCodigo_Cliente->ItemIndex(), 0);
    // A session that never logs in keeps its fresh fields.
    EXPECT_EQ(s.Module().SisNome_Usuario, "");
    EXPECT_EQ(s.Module().SisCodigo_Empresa, 0);
}

TEST_F(ReportsSession, ConnectionThatCannotOpenEndsTheStartWithItsMessage) {
    // An empty line and a line naming an unreachable server both fail to open the connection.
    for (const std::string& line : {std::string(""), std::string("127.0.0.1/1:/nowhere/none.fdb")}) {
        SCOPED_TRACE(line);
        WriteConnectionFile(line);
        TestSession s;
        EXPECT_EQ(s.Messages(), std::vector<std::string>{"Erro ao Tentar Conectar!"});
        // When the start fails, no screen is built, so FrameLogin stays null.
        EXPECT_TRUE(s.Form().UnimPanelPrincipal->Children().empty());
        EXPECT_EQ(s.Form().FrameLogin, nullptr);
    }
    // Restores the fixture's connection so this session, and every later test, connects again.
    WriteConnectionFile(database_->Location());
    TestSession again;
    EXPECT_TRUE(again.Messages().empty());
    EXPECT_NE(again.Form().FrameLogin, nullptr);
}

TEST_F(ReportsSession, LoginComparesTrimmedPasswordsExactlyAndFillsTheSession) {
    struct Case {
        std::string name, password;
        bool enters;
        int caixa, vendedor;
    };
    // caixa and vendedor come from Ana's CONFIGVENDA row (desk 2, seller 3). Users without such a
    // row keep 0.
    const std::vector<Case> cases = {
        {"Ana", "Segredo", true, 2, 3},         // stored " Segredo ": blanks at the ends do not count
        {"Ana", "  Segredo", true, 2, 3},
        {"Ana", "segredo", false, 0, 0},        // the case of a letter counts
        {"Bia ", "", true, 0, 0},               // a null password matches an empty edit; no configuration row
        {"João D'Ávila", "4321", true, 0, 0},   // a quote in the name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + "/" + c.password);
        TestSession s;
        s.Login(c.name, c.password);
        if (c.enters) {
            EXPECT_TRUE(s.Messages().empty());
            EXPECT_EQ(s.VisibleScreens(), std::vector<std::string>{"FrameOpcoes"});
            EXPECT_TRUE(s.Form().UnimImageMenu->Visible);
            EXPECT_EQ(s.Form().UnimLabelUsuario->Caption, "Usuário: " + c.name);   // untrimmed
            EXPECT_EQ(s.Module().SisNome_Usuario, c.name);
            // Bia and João also get company 1, although neither has a CONFIGVENDA row.
            EXPECT_EQ(s.Module().SisCodigo_Empresa, 1);
            EXPECT_EQ(s.Module().SisCaixa_Padrao, c.caixa);
            EXPECT_EQ(s.Module().SisCodigo_Vendedor, c.vendedor);
        } else {
            EXPECT_EQ(s.Messages(), std::vector<std::string>{"Senha do Usuario não Confere!"});
            // A refused password also clears the password edit.
            EXPECT_EQ(s.Form().FrameLogin->EditSenha_Usuario->Text, "");
            EXPECT_EQ(s.VisibleScreens(), std::vector<std::string>{"FrameLogin"});
            EXPECT_EQ(s.Module().SisNome_Usuario, "");
            EXPECT_FALSE(s.Form().UnimImageMenu->Visible);
        }
    }
}

TEST_F(ReportsSession, WrongPasswordAfterALoginKeepsTheFirstLoginAndNoUserChangesNothing) {
    auto s = LoggedIn();
    // "Sair" shows the login screen but leaves the session's user fields as they were.
    s->Tap("UnimPanelPrincipal-FrameOpcoes-UnimPanelSair-UnimImageSair");
    EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{"FrameLogin"});
    EXPECT_EQ(s->Form().FrameLogin->EditSenha_Usuario->Text, "Segredo");   // kept for the next "Entrar"
    // A different user with a wrong password. The refusal must not replace or clear Ana's fields.
    s->Login("João D'Ávila", "errada");
    EXPECT_EQ(s->Messages(), std::vector<std::string>{"Senha do Usuario não Confere!"});
    s->OkAll();
    EXPECT_EQ(s->Module().SisNome_Usuario, "Ana");
    EXPECT_EQ(s->Module().SisCaixa_Padrao, 2);
    EXPECT_EQ(s->Form().UnimLabelUsuario->Caption, "Usuário: Ana");

    TestSession fresh;
    // Nothing is posted, so the user select keeps its initial -1.
    fresh.Tap("UnimPanelPrincipal-FrameLogin-UnimButtonEntrar");   // no user chosen
    EXPECT_EQ(fresh.Messages(), std::vector<std::string>{"Selecione o Usuário"});
    EXPECT_EQ(fresh.VisibleScreens(), std::vector<std::string>{"FrameLogin"});
    EXPECT_EQ(fresh.Module().SisCodigo_Empresa, 0);
}

TEST_F(ReportsSession, AStrangersWrongPasswordsLockHisPhoneNotTheUser) {
    // One throttle object is shared by every session in the test. It is declared before the
    // sessions, so it is destroyed after them.
    web::LoginThrottle throttle;
    auto phone = [&](const char* address) {
        auto s = std::make_unique<TestSession>();
        // Each session gets its own client address. The test shows that refusals follow this
        // address, not the user name.
        s->Raw().SetClient(address, &throttle);
        return s;
    };
    auto guesser = phone("192.0.2.10");
    // Five wrong passwords from one address. The test relies on five being enough to lock that
    // address. The limit itself belongs to LoginThrottle.
    for (int i = 0; i < 5; ++i) {
        guesser->Login("Ana", "0000");
        ASSERT_EQ(guesser->Messages(), std::vector<std::string>{"Senha do Usuario não Confere!"});
        guesser->OkAll();
    }
    // The user's right password from her own phone logs in at once.
    auto user = phone("192.0.2.11");
    user->Login("Ana", "Segredo");
    EXPECT_TRUE(user->Messages().empty());
    EXPECT_EQ(user->Module().SisNome_Usuario, "Ana");
    // The guesser's phone is refused without a login, even with the right password, and for any name.
    for (const auto& [name, password] : {std::pair{"Ana", "Segredo"}, std::pair{"João D'Ávila", "4321"}}) {
        guesser->Login(name, password);
        ASSERT_EQ(guesser->Messages().size(), 1u) << name;
        // rfind with position 0 is a starts-with check. Only the prefix is compared because the
        // message goes on to say how long to wait.
        EXPECT_EQ(guesser->Messages()[0].rfind("Muitas tentativas com senha incorreta. Aguarde ", 0), 0u)
            << guesser->Messages()[0];
        guesser->OkAll();
        EXPECT_EQ(guesser->Module().SisNome_Usuario, "");
        EXPECT_EQ(guesser->VisibleScreens(), std::vector<std::string>{"FrameLogin"});
    }
}

// ---- navigation ----

TEST_F(ReportsSession, TilesAndMenuItemsSwitchToTheirScreensAndOkLeadsBack) {
    auto s = LoggedIn();
    const std::string tiles = "UnimPanelPrincipal-FrameOpcoes-";
    // Each tile's image sits inside its own panel, so the id carries both names.
    const std::vector<std::pair<std::string, std::string>> tileTargets = {
        {"UnimPanelClientes-UnimImageClientes", "FrameListaClientes"},
        {"UnimPanelVendas-UnimImageVendasPorPeriodo", "FrameVendaPorPeriodo"},
        {"UnimPanelMovimento-UnimImageMovimentoCaixa", "FrameMovimentacaoCaixa"},
        {"UnimPanelProdutos-UnimImageProdutos", "FrameListaProdutos"},
        {"UnimPanelNFe-UnimImageConsultaNFe", "FrameNFe"},
        {"UnimPanelResumo-UnimImageResumoCaixa", "FrameResumoCaixa"},
        {"UnimPanelReceber-UnimImageContasReceber", "FrameContasReceber"},
    };
    for (const auto& [tile, target] : tileTargets) {
        SCOPED_TRACE(tile);
        s->Tap(tiles + tile);
        EXPECT_TRUE(s->Messages().empty());
        EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{target});
        // Item 0 returns to the options screen and leaves the menu closed, ready for the next
        // tile.
        s->Menu(0);
        EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{"FrameOpcoes"});
        EXPECT_FALSE(s->Form().UnimMenu1->Visible);
    }
    // A tile's caption does nothing (it is no control that answers a tap).
    s->Tap(tiles + "UnimPanelClientes-UnimLabelClientes");
    EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{"FrameOpcoes"});

    // Item 0 comes last so the loop ends on the options screen.
    const std::vector<std::pair<int, std::string>> menuTargets = {
        {1, "FrameListaClientes"}, {2, "FrameListaProdutos"},   {3, "FrameVendaPorPeriodo"},
        {4, "FrameMovimentacaoCaixa"}, {5, "FrameResumoCaixa"}, {6, "FrameContasReceber"}, {0, "FrameOpcoes"},
    };
    for (const auto& [id, target] : menuTargets) {
        SCOPED_TRACE(id);
        s->Menu(id);
        EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{target});
        EXPECT_FALSE(s->Form().UnimMenu1->Visible);
    }
    // "Fechar Menu" closes the menu and leaves the screen; the icon opens and closes it.
    s->Menu(1);
    s->Menu(7);
    EXPECT_FALSE(s->Form().UnimMenu1->Visible);
    EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{"FrameListaClientes"});
    s->Tap("UnimPanel1-UnimImageMenu");
    EXPECT_TRUE(s->Form().UnimMenu1->Visible);
    s->Tap("UnimPanel1-UnimImageMenu");
    EXPECT_FALSE(s->Form().UnimMenu1->Visible);
    // On the list screens this button leads back to the options screen.
    s->Tap("UnimPanelPrincipal-FrameListaClientes-UnimPanel3-UnimButtonGravarPedido");
    EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{"FrameOpcoes"});

    // "Sair" keeps the header and the menu: every screen stays reachable without a new login.
    s->Tap(tiles + "UnimPanelSair-UnimImageSair");
    EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{"FrameLogin"});
    // The header keeps the icon and the user caption after "Sair", so the menu still works without
    // a new login.
    EXPECT_TRUE(s->Form().UnimImageMenu->Visible);
    EXPECT_EQ(s->Form().UnimLabelUsuario->Caption, "Usuário: Ana");
    s->Menu(0);
    EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{"FrameOpcoes"});
}

TEST_F(ReportsSession, OpeningACashScreenRefillsItsDesksAndChoosesTheFirst) {
    auto s = LoggedIn();
    // Opening the screen through the menu refills the desk select from CAIXA.
    s->Menu(4);
    web::Select& desks = *s->Form().FrameMovimentacaoCaixa->EditCodigo_Caixa;
    EXPECT_EQ(desks.Items, (std::vector<std::string>{"1 - CAIXA 1", "2 - CAIXA 2", "3 - CAIXA 3"}));
    EXPECT_EQ(desks.ItemIndex(), 0);
    // Posting position "2" selects "3 - CAIXA 3", so the select's index moves to 2.
    s->Consultar("FrameMovimentacaoCaixa", "2021-03-01", "2021-03-10", "EditCodigo_Caixa", "2");
    EXPECT_EQ(desks.ItemIndex(), 2);
    s->Menu(4);
    // Reopening the screen refills the select and resets the choice to the first desk.
    EXPECT_EQ(desks.ItemIndex(), 0);
    // The date is posted as yyyy-mm-dd but shown as dd/mm/yyyy.
    EXPECT_EQ(s->Form().FrameMovimentacaoCaixa->EditDataInicial->Text(), "01/03/2021");   // the dates stay
}

// ---- reports ----

TEST_F(ReportsSession, CashMovementsListTheDesksEntriesAndTheirBalance) {
    auto s = LoggedIn();
    s->Menu(4);
    s->Consultar("FrameMovimentacaoCaixa", "2021-03-01", "2021-03-10", "EditCodigo_Caixa", "1");   // "2 - CAIXA 2"
    ASSERT_TRUE(s->Messages().empty()) << s->Messages().front();
    EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{"FrameResultadoMovimentacaoCaixa"});
    const auto& result = *s->Form().FrameResultadoMovimentacaoCaixa;
    // Entries 7 to 10 and the other company's entry are missing. Entry 7 is at 23:59:30 and the
    // end bound is 23:59:00. Entry 8 is before the period. Entry 9 belongs to desk 1 and entry 10
    // to desk 3. Midnight shows as a bare date.
    EXPECT_EQ(GridRows(*result.UnimDBGridVendaPorPeriodo),
              (Rows{{"Data", "Num", "Histórico", "T", "Valor"},
                    {"01/03/2021", "1", "VENDA 1", "C", "100,00"},
                    {"02/03/2021 12:00", "2", "VENDA 2", "C", "50,00"},
                    {"03/03/2021 09:15", "3", "SANGRIA", "D", "30,00"},
                    {"04/03/2021 10:00", "4", "ESTORNO", "X", "999,00"},
                    {"05/03/2021 10:00", "5", "MINUSCULA", "c", "7,00"},
                    {"10/03/2021 23:59", "6", "ULTIMO MINUTO", "C", "10,00"}}));
    // Only upper-case C and D count: 100 + 50 + 10 − 30 = 130. The "X" of 999 and the lower-case
    // "c" of 7 are listed but not summed.
    EXPECT_EQ(result.UnimLabelTotal_MovtoCaixa->Caption, "130,00");

    // Debits only: a negative balance with its sign.
    s->Menu(4);
    // Desk 3 has only the debit of 30 on 6 March.
    s->Consultar("FrameMovimentacaoCaixa", "2021-03-01", "2021-03-10", "EditCodigo_Caixa", "2");   // "3 - CAIXA 3"
    EXPECT_EQ(Column(*result.UnimDBGridVendaPorPeriodo, 2), std::vector<std::string>{"PAGAMENTO"});
    // A balance of 0 − 30 keeps its minus sign.
    EXPECT_EQ(result.UnimLabelTotal_MovtoCaixa->Caption, "-30,00");

    // Start after end: nothing, and "0,00".
    s->Menu(4);
    // BETWEEN with the start after the end matches nothing. GridRows returns only the header, and
    // the balance reads "0,00".
    s->Consultar("FrameMovimentacaoCaixa", "2021-03-10", "2021-03-01", "EditCodigo_Caixa", "1");
    EXPECT_EQ(GridRows(*result.UnimDBGridVendaPorPeriodo).size(), 1u);
    EXPECT_EQ(result.UnimLabelTotal_MovtoCaixa->Caption, "0,00");
}

TEST_F(ReportsSession, CashSummaryListsEveryPaymentMethodWithTheDesksBalance) {
    auto s = LoggedIn();
    s->Menu(5);
    s->Consultar("FrameResumoCaixa", "2021-03-01", "2021-03-10", "EditCodigo_Caixa", "1");
    ASSERT_TRUE(s->Messages().empty()) << s->Messages().front();
    const auto& result = *s->Form().FrameResultadoResumoCaixa;
    // Per method, credits minus debits. DINHEIRO: 100 + 50 = 150 (the 999 "X" and the 7 "c" are
    // excluded). CARTAO: −30. PIX: 10 (the 1000 at 23:59:30 is out). CHEQUE has no movements and
    // gets 0 through COALESCE.
    EXPECT_EQ(GridRows(*result.UnimDBGridVendaPorPeriodo), (Rows{{"Cód.", "Forma Pagam.", "Total"},
                                                                 {"1", "DINHEIRO", "150,00"},
                                                                 {"2", "CARTAO", "-30,00"},
                                                                 {"3", "PIX", "10,00"},
                                                                 {"4", "CHEQUE", "0,00"}}));
    // The total is the sum of the method rows: 150 − 30 + 10 + 0 = 130.
    EXPECT_EQ(result.UnimLabelTotal_MovtoCaixa->Caption, "130,00");

    // A period without movements: every method with 0.
    s->Menu(5);
    s->Consultar("FrameResumoCaixa", "2020-01-01", "2020-01-31", "EditCodigo_Caixa", "1");
    // Every FORMAPAGAMENTO row stays, because the sums are subqueries. Each is 0 through COALESCE.
    EXPECT_EQ(Column(*result.UnimDBGridVendaPorPeriodo, 2), (std::vector<std::string>{"0,00", "0,00", "0,00", "0,00"}));
    EXPECT_EQ(result.UnimLabelTotal_MovtoCaixa->Caption, "0,00");
}

TEST_F(ReportsSession, SalesListTheOrdersOfThePeriodForAllCustomersOrOne) {
    auto s = LoggedIn();
    s->Menu(3);
    s->Consultar("FrameVendaPorPeriodo", "2021-03-01", "2021-03-10", "EditCodigo_Cliente", "0");
    ASSERT_TRUE(s->Messages().empty()) << s->Messages().front();
    EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{"FrameResultadoVendaPorPeriodo"});
    const auto& result = *s->Form().FrameResultadoVendaPorPeriodo;
    Rows rows = GridRows(*result.UnimDBGridVendaPorPeriodo);
    // A header and four orders. Order 105 (23:59:30), order 106 (company 2) and order 200 (stamped
    // at the current time) fall outside.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Pedido", "Data", "Cli", "Nome", "Valor"}));
    std::sort(rows.begin() + 1, rows.end());   // the statement has no ORDER BY
    EXPECT_EQ(rows[1], (std::vector<std::string>{"101", "02/03/2021 10:00", "17", "CASA-NOVA", "100,00"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"102", "05/03/2021 18:30", "17", "CASA-NOVA", "25,50"}));
    EXPECT_EQ(rows[3], (std::vector<std::string>{"103", "10/03/2021 23:59", "3", "CLIENTE TRES", "10,00"}));
    EXPECT_EQ(rows[4], (std::vector<std::string>{"104", "06/03/2021 12:00", "3", "CLIENTE TRES", ""}));   // no total
    // 100 + 25.50 + 10 = 135.50. Order 104's missing total adds nothing.
    EXPECT_EQ(result.UnimLabelTotal_Pedido->Caption, "135,50");

    // One customer whose name holds a "-": its code.
    s->Tap("UnimPanelPrincipal-FrameResultadoVendaPorPeriodo-UnimPanel3-UnimButtonGravarPedido");
    s->Menu(3);
    // The code is taken from the item, so the hyphen inside "CASA-NOVA" does not disturb it. 100 +
    // 25.50 = 125.50.
    s->Consultar("FrameVendaPorPeriodo", "2021-03-01", "2021-03-10", "EditCodigo_Cliente", "2");   // "17 - CASA-NOVA"
    EXPECT_EQ(Column(*result.UnimDBGridVendaPorPeriodo, 0), (std::vector<std::string>{"101", "102"}));
    EXPECT_EQ(result.UnimLabelTotal_Pedido->Caption, "125,50");
}

// The five statements as they reach the database, byte for byte: blanks, case, the period's literals and the
// customer and desk codes as bare whole numbers.
TEST_F(ReportsSession, EachReportSendsItsStatementByteForByte) {
    // The period literal has dd.mm.yyyy dates, the end given only to the minute and two blanks
    // after AND. '10.03.2021 23:59' means 23:59:00, which is why rows at 23:59:30 fall out.
    const std::string periodo = "'01.03.2021 00:00' AND  '10.03.2021 23:59'";
    auto s = LoggedIn();
    s->Menu(4);
    s->Consultar("FrameMovimentacaoCaixa", "2021-03-01", "2021-03-10", "EditCodigo_Caixa", "1");   // "2 - CAIXA 2"
    // Item 1 of the desk select becomes the bare code 2, after "=" and two blanks.
    EXPECT_EQ(s->Module().CDSMovimentacaoCaixa.CommandText,
              "SELECT A.DATALANCTO_MOVTOCAIXA, A.NUMLANCTO_MOVTOCAIXA, A.HISTORICO_MOVTOCAIXA, A.TIPO_MOVTOCAIXA, "
              "A.VALOR_MOVTOCAIXA FROM MOVTOCAIXA A  WHERE A.CODIGO_EMPRESA = 1  AND A.CODIGO_CAIXA =  2  AND "
              "A.DATALANCTO_MOVTOCAIXA BETWEEN " + periodo);
    s->Menu(5);
    s->Consultar("FrameResumoCaixa", "2021-03-01", "2021-03-10", "EditCodigo_Caixa", "2");   // "3 - CAIXA 3"
    // Each method's credits and debits are separate subqueries wrapped in COALESCE(…,0), so a
    // method without movements still yields 0. Only the upper-case 'C' and 'D' are compared.
    EXPECT_EQ(s->Module().CDSResumoCaixa.CommandText,
              "SELECT A.CODIGO_FORMAPAGAMENTO, A.DESCR_FORMAPAGAMENTO,   ( COALESCE((SELECT SUM(B.VALOR_MOVTOCAIXA) FROM "
              "MOVTOCAIXA B  WHERE B.CODIGO_EMPRESA= 1  AND B.CODIGO_CAIXA = 3 AND B.TIPO_MOVTOCAIXA = 'C' AND "
              "B.CODIGO_FORMAPAGAMENTO = A.CODIGO_FORMAPAGAMENTO  AND B.DATALANCTO_MOVTOCAIXA BETWEEN " + periodo +
              "),0) -  COALESCE((SELECT SUM(B.VALOR_MOVTOCAIXA) FROM MOVTOCAIXA B  WHERE B.CODIGO_EMPRESA= 1  AND "
              "B.CODIGO_CAIXA = 3 AND B.TIPO_MOVTOCAIXA = 'D' AND B.CODIGO_FORMAPAGAMENTO = A.CODIGO_FORMAPAGAMENTO  "
              "AND B.DATALANCTO_MOVTOCAIXA BETWEEN " + periodo + "),0) ) AS TOTAL_FORMAPAGAMENTO  FROM FORMAPAGAMENTO A ");
    s->Menu(3);
    s->Consultar("FrameVendaPorPeriodo", "2021-03-01", "2021-03-10", "EditCodigo_Cliente", "2");   // "17 - CASA-NOVA"
    // A chosen customer adds the code condition after the period.
    EXPECT_EQ(s->Module().CDSVendaPorPeriodo.CommandText,
              "SELECT A.codigo_pedido, A.CODIGO_CLIENTE, A.NOME_CLIENTE,  A.data_pedido, A.valor_pedido FROM pedido A  "
              "WHERE A.CODIGO_EMPRESA = 1  AND A.DATA_PEDIDO BETWEEN " + periodo + " AND A.CODIGO_CLIENTE = 17");
    s->Menu(3);
    s->Consultar("FrameVendaPorPeriodo", "2021-03-01", "2021-03-10", "EditCodigo_Cliente", "0");   // "--TODOS--"
    EXPECT_EQ(s->Module().CDSVendaPorPeriodo.CommandText,
              "SELECT A.codigo_pedido, A.CODIGO_CLIENTE, A.NOME_CLIENTE,  A.data_pedido, A.valor_pedido FROM pedido A  "
              "WHERE A.CODIGO_EMPRESA = 1  AND A.DATA_PEDIDO BETWEEN " + periodo);
    s->Menu(0);
    // The invoice screen has no menu item among those the tests use, so it is reached through its
    // tile. It has no select.
    s->Tap("UnimPanelPrincipal-FrameOpcoes-UnimPanelNFe-UnimImageConsultaNFe");
    s->Consultar("FrameNFe", "2021-03-01", "2021-03-10");
    EXPECT_EQ(s->Module().CDSNFe.CommandText,
              "SELECT A.numero_nfe, A.NOME_CLIENTE, A.CNPJCPF_CLIENTE, A.total_nfe  FROM NFE A  WHERE A.CODIGO_EMPRESA= 1 "
              " AND A.EMISSAO_NFE BETWEEN " + periodo);
    s->Menu(6);
    s->Consultar("FrameContasReceber", "2021-03-01", "2021-03-10", "EditCodigo_Cliente", "3");   // "3 - CLIENTE TRES"
    // Item 3 of the customer select is "3 - CLIENTE TRES" in the name order, so the code posted is
    // 3.
    EXPECT_EQ(s->Module().CDSContasReceber.CommandText,
              "SELECT A.CODIGO_DUPLICATA, A.NOME_CLIENTE, A.VENCIMENTO_DUPLICATA, A.VALOR_DUPLICATA FROM DUPLICATA A  "
              "WHERE A.CODIGO_EMPRESA = 1  AND A.VENCIMENTO_DUPLICATA BETWEEN " + periodo + " AND A.CODIGO_CLIENTE = 3");
    EXPECT_TRUE(s->Messages().empty()) << s->Messages().front();
}

// A desk that is no whole number (none chosen, or none to choose) runs no statement: the report stops with a
// message, as a failing report does (the body shows no screen; the menu leads on).
TEST_F(ReportsSession, ACashDeskThatIsNoWholeNumberNeverReachesAStatement) {
    auto s = LoggedIn();
    s->Menu(4);
    s->Consultar("FrameMovimentacaoCaixa", "2021-03-01", "2021-03-10", "EditCodigo_Caixa", "1");
    // The statement of a successful run, kept to show that the refused run does not overwrite it.
    const std::string before = s->Module().CDSMovimentacaoCaixa.CommandText;
    s->Menu(4);
    // Position 9 is past the three desks, so no desk is chosen.
    s->Consultar("FrameMovimentacaoCaixa", "2021-03-01", "2021-03-10", "EditCodigo_Caixa", "9");   // no such item
    EXPECT_EQ(s->Messages(), std::vector<std::string>{"Selecione um Caixa!"});
    EXPECT_EQ(s->Module().CDSMovimentacaoCaixa.CommandText, before);
    // The body shows no screen until the menu leads somewhere.
    EXPECT_TRUE(s->VisibleScreens().empty());
    s->OkAll();
    s->Menu(5);
    // An empty position: again no desk is chosen.
    s->Consultar("FrameResumoCaixa", "2021-03-01", "2021-03-10", "EditCodigo_Caixa", "");
    EXPECT_EQ(s->Messages(), std::vector<std::string>{"Selecione um Caixa!"});
    // This session has never run the summary, so its statement is still empty. Each session's
    // module has its own datasets.
    EXPECT_EQ(s->Module().CDSResumoCaixa.CommandText, "");
    s->OkAll();
    s->Menu(0);
    EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{"FrameOpcoes"});
}

TEST_F(ReportsSession, TwoSessionsKeepTheirOwnRowsOfTheSameReport) {
    auto a = LoggedIn();
    auto b = LoggedIn();
    a->Menu(3);
    b->Menu(3);
    // The two sessions post different customers on the same report, one after the other.
    a->Consultar("FrameVendaPorPeriodo", "2021-03-01", "2021-03-10", "EditCodigo_Cliente", "2");   // customer 17
    b->Consultar("FrameVendaPorPeriodo", "2021-03-01", "2021-03-10", "EditCodigo_Cliente", "3");   // customer 3
    EXPECT_EQ(Column(*a->Form().FrameResultadoVendaPorPeriodo->UnimDBGridVendaPorPeriodo, 0), (std::vector<std::string>{"101", "102"}));
    EXPECT_EQ(a->Form().FrameResultadoVendaPorPeriodo->UnimLabelTotal_Pedido->Caption, "125,50");
    EXPECT_EQ(b->Form().FrameResultadoVendaPorPeriodo->UnimLabelTotal_Pedido->Caption, "10,00");
    EXPECT_EQ(a->Module().CDSVendaPorPeriodo.RecordCount(), 2);
    // Session b's count is unaffected by session a's run just before.
    EXPECT_EQ(b->Module().CDSVendaPorPeriodo.RecordCount(), 2);   // 103 and 104 (no total)
}

TEST_F(ReportsSession, SalesOfASessionStartedTodayListTodaysRecordedOrder) {
    auto s = LoggedIn();
    s->Menu(3);
    // No dates are posted, so both pickers keep the day on which the session started, and the
    // period covers today.
    s->Tap("UnimPanelPrincipal-FrameVendaPorPeriodo-UnimBitBtnConsultarVendas");   // the pickers untouched
    ASSERT_TRUE(s->Messages().empty()) << s->Messages().front();
    const auto& result = *s->Form().FrameResultadoVendaPorPeriodo;
    // Only order 200, stamped at fixture load, falls on today.
    EXPECT_EQ(Column(*result.UnimDBGridVendaPorPeriodo, 0), std::vector<std::string>{"200"});
    EXPECT_EQ(Column(*result.UnimDBGridVendaPorPeriodo, 3), std::vector<std::string>{"CONSUMIDOR FINAL"});
    // 42.9 is shown with two decimals: "42,90".
    EXPECT_EQ(result.UnimLabelTotal_Pedido->Caption, "42,90");
}

TEST_F(ReportsSession, InvoicesAndReceivablesListTheirRowsAndTotals) {
    auto s = LoggedIn();
    s->Tap("UnimPanelPrincipal-FrameOpcoes-UnimPanelNFe-UnimImageConsultaNFe");
    s->Consultar("FrameNFe", "2021-03-01", "2021-03-10");
    ASSERT_TRUE(s->Messages().empty()) << s->Messages().front();
    const auto& nfe = *s->Form().FrameResultadoNFe;
    Rows rows = GridRows(*nfe.UnimDBGridListaNFe);
    // Sorted after the header because the invoice statement has no ORDER BY.
    std::sort(rows.begin() + 1, rows.end());
    // Invoice 1003 is dated 11 March, after the period.
    EXPECT_EQ(rows, (Rows{{"NFe", "Cliente", "CPF/CNPJ", "Valor Nota"},
                          {"1001", "CASA-NOVA", "12.345.678/0001-90", "1.234,50"},
                          {"1002", "CLIENTE TRES", "123.456.789-00", "35,50"}}));
    // 1234.50 + 35.50 = 1270.00. The grid cell above uses a thousands dot ("1.234,50").
    EXPECT_EQ(nfe.UnimLabelTotalGeral_NFe->Caption, "1270,00");   // no thousands separator in the total
    // Back to the options screen, then the tile again, since the invoice screen is reached only
    // through its tile.
    s->Tap("UnimPanelPrincipal-FrameResultadoNFe-UnimPanel3-UnimButtonGravarPedido");
    s->Tap("UnimPanelPrincipal-FrameOpcoes-UnimPanelNFe-UnimImageConsultaNFe");
    s->Consultar("FrameNFe", "2020-01-01", "2020-01-31");
    // A period without invoices leaves only the header.
    EXPECT_EQ(GridRows(*nfe.UnimDBGridListaNFe).size(), 1u);
    EXPECT_EQ(nfe.UnimLabelTotalGeral_NFe->Caption, "0,00");

    // Receivables: a paid instalment counts like an open one.
    s->Menu(6);
    s->Consultar("FrameContasReceber", "2021-03-01", "2021-03-10", "EditCodigo_Cliente", "0");
    const auto& dup = *s->Form().FrameResultadoContasReceber;
    rows = GridRows(*dup.UnimDBGridContasReceber);
    std::sort(rows.begin() + 1, rows.end());
    // Instalment 4 is due on 11 March and falls outside. Instalment 1 is listed although it is
    // paid.
    EXPECT_EQ(rows, (Rows{{"Dupl.", "Cliente", "Vencimento", "Valor Dupl."},
                          {"1", "CASA-NOVA", "03/03/2021", "100,00"},
                          {"2", "CASA-NOVA", "08/03/2021", "50,00"},
                          {"3", "CLIENTE TRES", "09/03/2021", "20,00"}}));
    // 100 + 50 + 20 = 170.00.
    EXPECT_EQ(dup.UnimLabelTotal_Pedido->Caption, "170,00");
    s->Menu(6);
    s->Consultar("FrameContasReceber", "2021-03-01", "2021-03-10", "EditCodigo_Cliente", "3");   // "3 - CLIENTE TRES"
    EXPECT_EQ(Column(*dup.UnimDBGridContasReceber, 0), std::vector<std::string>{"3"});
    EXPECT_EQ(dup.UnimLabelTotal_Pedido->Caption, "20,00");
}

// A date cleared on the phone, or posted as no real date, runs no report: "Consultar" says which date to give
// and leaves the screen as it is, the picker empty; the date held before is never used.
TEST_F(ReportsSession, ADateThatWasClearedOrIsNoDateRunsNoReport) {
    auto s = LoggedIn();
    s->Menu(3);
    s->Consultar("FrameVendaPorPeriodo", "2021-03-01", "2021-03-10", "EditCodigo_Cliente", "0");
    // The statement of a good run, against which every refused attempt is checked.
    const std::string before = s->Module().CDSVendaPorPeriodo.CommandText;
    const TUniFrameVendaPorPeriodo& p = *s->Form().FrameVendaPorPeriodo;
    s->Menu(3);
    // Each string is either not a yyyy-mm-dd date or not a real day: an impossible day, the wrong
    // layout, a word, a quote with SQL appended, an unpadded month and day, a five-digit year, and
    // month 13.
    const std::vector<std::string> bad = {
        "", "2021-02-31", "31/02/2021", "hoje", "2021-03-01' OR 1=1 --", "2021-3-1", "20210-03-01", "2021-13-01",
    };
    for (const auto& date : bad) {
        SCOPED_TRACE(date);
        // The customer is posted as "0 OR 1=1", which is not a position, so the select ends with
        // no choice.
        s->Consultar("FrameVendaPorPeriodo", "2021-03-01", date, "EditCodigo_Cliente", "0 OR 1=1");
        EXPECT_EQ(s->Messages(), std::vector<std::string>{"Informe uma Data Final válida!"});
        s->OkAll();
        EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{"FrameVendaPorPeriodo"});
        // A refused date is removed from the picker rather than left holding the previous date.
        EXPECT_FALSE(p.EditDataFinal->HasDate());
        EXPECT_EQ(p.EditCodigo_Cliente->ItemIndex(), -1);   // not an item: none chosen
        // A valid end date and a bad start date: the start date is reported.
        s->Consultar("FrameVendaPorPeriodo", date, "2021-03-10", "EditCodigo_Cliente", "0");
        EXPECT_EQ(s->Messages(), std::vector<std::string>{"Informe uma Data Inicial válida!"});
        s->OkAll();
        // Neither attempt reached the statement or changed the earlier result's total.
        EXPECT_EQ(s->Module().CDSVendaPorPeriodo.CommandText, before);
        EXPECT_EQ(s->Form().FrameResultadoVendaPorPeriodo->UnimLabelTotal_Pedido->Caption, "135,50");
    }
    // The same on every report's screen; a date given again runs the report.
    const std::vector<std::pair<int, std::string>> screens = {
        {4, "FrameMovimentacaoCaixa"}, {5, "FrameResumoCaixa"}, {6, "FrameContasReceber"}, {3, "FrameVendaPorPeriodo"}};
    for (const auto& [menu, screen] : screens) {
        SCOPED_TRACE(screen);
        s->Menu(menu);
        // An empty start date on each remaining report's screen. No select is posted.
        s->Consultar(screen, "", "2021-03-10");
        EXPECT_EQ(s->Messages(), std::vector<std::string>{"Informe uma Data Inicial válida!"});
        s->OkAll();
        EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{screen});
    }
    // Valid dates on the sales screen. The customer select still holds position 0, posted in the
    // loop above.
    s->Consultar("FrameVendaPorPeriodo", "2021-03-01", "2021-03-10");
    EXPECT_TRUE(s->Messages().empty());
    EXPECT_EQ(s->VisibleScreens(), std::vector<std::string>{"FrameResultadoVendaPorPeriodo"});
    s->Menu(0);
    s->Tap("UnimPanelPrincipal-FrameOpcoes-UnimPanelNFe-UnimImageConsultaNFe");
    // An empty end date on the invoice screen. The statement stays empty because this session
    // never ran the invoice report.
    s->Consultar("FrameNFe", "2021-03-01", "");
    EXPECT_EQ(s->Messages(), std::vector<std::string>{"Informe uma Data Final válida!"});
    EXPECT_EQ(s->Module().CDSNFe.CommandText, "");
}

TEST_F(ReportsSession, AFailingReportLeavesNoScreenAndTheMenuRecovers) {
    // A second database that holds a user but has no NFE table, so only the invoice statement can
    // fail.
    test_support::TempDatabase broken(true, false);
    {
        db::Connection connection;
        test_support::PointAt(connection, broken);
        connection.Open();
        // Ana's password here is 'x', which exists only in this database.
        connection.ExecuteDirect("INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (1, 'Ana', 'x')");
        connection.ExecuteDirect("DROP TABLE NFE");
    }
    // The session reads this file at its start. The file is restored right after, so later tests
    // reach the fixture again.
    WriteConnectionFile(broken.Location());
    TestSession s;
    WriteConnectionFile(database_->Location());
    // The login with 'x' succeeds, which shows the session keeps the connection it opened at its
    // start.
    s.Login("Ana", "x");
    s.Tap("UnimPanelPrincipal-FrameOpcoes-UnimPanelNFe-UnimImageConsultaNFe");
    s.Consultar("FrameNFe", "2021-03-01", "2021-03-10");
    ASSERT_EQ(s.Messages().size(), 1u);
    // The failing statement's message names the missing table.
    EXPECT_NE(s.Messages().front().find("NFE"), std::string::npos) << s.Messages().front();
    EXPECT_TRUE(s.VisibleScreens().empty());
    // The failed run leaves the dataset closed, and the body shows no screen.
    EXPECT_FALSE(s.Module().CDSNFe.Active());
    s.OkAll();
    // The menu still leads back to the options screen after the failure.
    s.Menu(0);
    EXPECT_EQ(s.VisibleScreens(), std::vector<std::string>{"FrameOpcoes"});
}

// ---- lists ----

TEST_F(ReportsSession, CustomerListShowsEveryCustomerByName) {
    auto s = LoggedIn();
    s->Menu(1);
    // Customers ordered by name. A NULL CPF or phone shows as an empty cell.
    EXPECT_EQ(GridRows(*s->Form().FrameListaClientes->UnimDBGridListaClientes),
              (Rows{{"Cod", "Cliente", "CPF", "Telefone"},
                    {"5", "ANTONIO", "", ""},
                    {"17", "CASA-NOVA", "111.222.333-44", "(11) 5555-0017"},
                    {"3", "CLIENTE TRES", "", ""}}));
}

TEST_F(ReportsSession, ProductListAndItsNameFilter) {
    auto s = LoggedIn();
    s->Menu(2);
    TUniFrameListaProdutos& list = *s->Form().FrameListaProdutos;
    // Product 3 is absent because it has no price row for company 1. Product 4's NULL name shows
    // empty, and an empty stock cell means there is no SALDOESTOQUE row.
    EXPECT_EQ(GridRows(*list.UnimDBGridListaProdutos), (Rows{{"Cod", "Produto", "Valor Venda", "Estoque"},
                                                            {"4", "", "1,00", ""},
                                                            {"2", "Agua 500ml", "3,00", ""},
                                                            {"1", "Suco D'Uva", "8,50", "12,50"}}));
    struct Case {
        std::string search;
        std::vector<std::string> codes;
    };
    // Product 4 never appears in a filtered list because its name is NULL, and a NULL name does
    // not match LIKE.
    const std::vector<Case> cases = {
        {"", {"2", "1"}},             // "%%": every product with a name
        {"D'U", {"1"}},               // a quote, doubled in the literal
        {"uva", {}},                  // the database's LIKE: case counts
        {" 500", {"2"}},              // blanks kept
        {"_gua", {"2"}},              // "_" is a wildcard
        {"nada", {}},
    };
    const std::string p = "UnimPanelPrincipal-FrameListaProdutos-UnimPanel1-";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        // The search text is posted with the tap of "Filtrar".
        s->Tap(p + "UnimButtonFiltrar", {{p + "UnimEditPesquisa", c.search}});
        EXPECT_TRUE(s->Messages().empty());
        EXPECT_EQ(Column(*list.UnimDBGridListaProdutos, 0), c.codes);
    }
    // Back and again: the whole list, the search text kept.
    s->Tap("UnimPanelPrincipal-FrameListaProdutos-UnimPanel3-UnimButtonGravarPedido");
    s->Tap("UnimPanelPrincipal-FrameOpcoes-UnimPanelProdutos-UnimImageProdutos");
    // Reopening the screen lists every product again, ignoring the search text the edit still
    // shows.
    EXPECT_EQ(Column(*list.UnimDBGridListaProdutos, 0).size(), 3u);
    EXPECT_EQ(list.UnimEditPesquisa->Text, "nada");
}

TEST_F(ReportsSession, GridRendersHeadersAndRightAlignedNumbers) {
    auto s = LoggedIn();
    s->Menu(3);
    s->Consultar("FrameVendaPorPeriodo", "2021-03-01", "2021-03-10", "EditCodigo_Cliente", "2");
    const std::string& html = s->Html();
    EXPECT_NE(html.find(">Pedido</th>"), std::string::npos);
    // The numbers (Pedido, Cli, Valor) are aligned right by the table's class, once per column; 100,00 is
    // the fifth cell of its row.
    EXPECT_NE(html.find("<table class=\"w-ar1 w-ar3 w-ar5\">"), std::string::npos) << html;
    // Cells have no closing tags. Four cells with text but no '<', then a fifth cell holding
    // 100,00, followed by the next row or the end of the body. This pins the value of order 101 to
    // the Valor column.
    EXPECT_TRUE(std::regex_search(html, std::regex("<tr>(<td>[^<]*){4}<td>100,00(<tr>|</tbody>)"))) << html;
    // The total label, 100 + 25.50, appears in the page.
    EXPECT_NE(html.find("125,50"), std::string::npos);
}

// The grid reads its rows from the report's dataset when the page is rendered: every row once, in the
// dataset's order, and the dataset's cursor stays on the first row, as the report left it. A dataset that a
// failing run closed shows no rows.
TEST_F(ReportsSession, TheResultGridShowsTheRowsOfItsDatasetAndLeavesItOnTheFirstRow) {
    auto s = LoggedIn();
    s->Menu(3);
    s->Consultar("FrameVendaPorPeriodo", "2021-03-01", "2021-03-10", "EditCodigo_Cliente", "0");
    db::ClientDataSet& sales = s->Module().CDSVendaPorPeriodo;
    ASSERT_EQ(sales.RecordCount(), 4);
    // After the report runs, the cursor is on the first record.
    EXPECT_EQ(sales.RecNo(), 1);
    std::vector<std::string> inOrder;
    // Walks the dataset to get its own order of codes, which the rendered rows must match.
    for (sales.First(); !sales.Eof(); sales.Next()) inOrder.push_back(sales.FieldByName("CODIGO_PEDIDO").AsString());
    // Returns the cursor to the first record, where the report left it, before rendering.
    sales.First();
    const std::string& html = s->Html();
    const std::size_t start = html.find("<tbody>");
    ASSERT_NE(start, std::string::npos);
    // The table body from "<tbody>" up to, but not including, "</tbody>".
    const std::string body = html.substr(start, html.find("</tbody>", start) - start);
    std::vector<std::string> shown;
    // Captures the first cell of each row, the order code.
    const std::regex row("<tr><td>(\\d+)<td>");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), row); it != std::sregex_iterator(); ++it)
        shown.push_back((*it)[1].str());
    EXPECT_EQ(shown, inOrder);

    // Rendered again, from a cursor left elsewhere: the same rows, and the cursor back where it stood.
    sales.Next();
    // The grid answers no tap, but the tap still renders the page again.
    s->Tap("UnimPanelPrincipal-FrameResultadoVendaPorPeriodo-UnimDBGridVendaPorPeriodo");   // refused: a render
    // Rendering walked the dataset and put the cursor back on record 2.
    EXPECT_EQ(sales.RecNo(), 2);
    EXPECT_FALSE(sales.Eof());
    // The same rows come out in the same order, whatever the cursor's position before the render.
    EXPECT_NE(s->Html().find(body), std::string::npos);

    sales.Close();
    // A closed dataset gives a source with no fields, so GridRows returns a single empty header
    // row.
    EXPECT_EQ(GridRows(*s->Form().FrameResultadoVendaPorPeriodo->UnimDBGridVendaPorPeriodo), Rows{{}});
    s->Tap("UnimPanelPrincipal-FrameResultadoVendaPorPeriodo-UnimDBGridVendaPorPeriodo");
    // After a new render, the closed dataset yields an empty table body.
    EXPECT_NE(s->Html().find("<tbody></tbody>"), std::string::npos);
}

}  // namespace

// The reports server while the Firebird server restarts: a report asked for meanwhile ends with an alert
// and no screen, and the next one works on a new attachment.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "PrivateFirebird.h"
#include "platform/db/Connection.h"
#include "platform/web/Session.h"
#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/ServerModule.h"
#include "reports/UFrameResultadoResumoCaixa.h"
#include "tests/support/TempDatabase.h"

namespace fs = std::filesystem;

namespace {

using faults_test::ServerDown;

class ReportsRestart : public ::testing::Test {
protected:
    void SetUp() override {
        database_ = std::make_unique<test_support::TempDatabase>(true, false);
        db::Connection c;
        test_support::PointAt(c, *database_);
        c.Open();
        for (const char* sql : {
                 "INSERT INTO EMPRESA (CODIGO_EMPRESA, RAZAO_EMPRESA, FANTASIA_EMPRESA) VALUES (1, 'Loja Ltda', 'Loja')",
                 "INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (1, 'Ana', 'x')",
                 "INSERT INTO CONFIGVENDA (CODIGO_EMPRESA, CODIGO_USUARIO, CAIXA_PADRAO, VENDEDOR_PADRAO) VALUES (1, 1, 1, 1)",
                 "INSERT INTO CAIXA (CODIGO_EMPRESA, CODIGO_CAIXA, NOME_CAIXA) VALUES (1, 1, 'CAIXA 1')",
                 "INSERT INTO FORMAPAGAMENTO VALUES (1, 'DINHEIRO')",
                 "INSERT INTO MOVTOCAIXA VALUES (1, 1, 1, '2021-03-01 10:00:00', 'VENDA 1', 'C', 100, 1, NULL)",
             })
            c.ExecuteDirect(sql);
        // mkdtemp replaces the trailing XXXXXX in place, so it is given the string's own writable
        // buffer, and its result becomes the folder for the test.
        std::string pattern = (fs::temp_directory_path() / "faults-reports-XXXXXX").string();
        folder_ = mkdtemp(pattern.data());
        // The folder gets a ConexaoFirebird.ini whose one line is the temporary database's
        // location, ended by CR LF.
        std::ofstream(fs::path(folder_) / "ConexaoFirebird.ini") << database_->Location() << "\r\n";
        previous_ = fs::current_path();
        // The working directory moves into the new folder, so relative paths used afterwards
        // resolve there; TearDown moves it back.
        fs::current_path(folder_);
        WriteProgramPictures();
    }
    void TearDown() override {
        // The old directory is restored before the folder is removed, and removal errors go into
        // ec and are ignored.
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    std::unique_ptr<test_support::TempDatabase> database_;
    std::string folder_;
    fs::path previous_;
};

TEST_F(ReportsRestart, AReportDuringTheRestartEndsWithAnAlertAndTheNextOneWorks) {
    web::Session session("faults-reports", [] { return std::unique_ptr<web::Module>(std::make_unique<TUniMainModule>()); },
                         [] { return std::unique_ptr<web::Form>(std::make_unique<TMainmForm>()); });
    std::string html = session.Start();
    std::uint64_t seq = 0;
    // Each dispatch gets the next sequence number, starting at 1, and a dispatch with no reply
    // leaves html empty.
    auto send = [&](const std::string& control, const std::string& event, const std::string& arg,
                    std::vector<std::pair<std::string, std::string>> values = {}) {
        html = session.Dispatch({++seq, control, event, arg, std::move(values)}).value_or("");
    };
    auto& form = *dynamic_cast<TMainmForm*>(session.MainForm());
    // The login posts name "0" and password "x"; any message left open afterwards fails the test
    // and is printed.
    send("UnimPanelPrincipal-FrameLogin-UnimButtonEntrar", "click", "",
         {{"UnimPanelPrincipal-FrameLogin-EditNome_Usuario", "0"}, {"UnimPanelPrincipal-FrameLogin-EditSenha_Usuario", "x"}});
    ASSERT_TRUE(session.OpenMessages().empty()) << session.OpenMessages().front();
    // The menu is opened only when hidden, then item "5" opens the till summary, asked for
    // 2021-03-01 to 2021-03-10 with till code "0".
    auto summary = [&] {
        if (!form.UnimMenu1->Visible) send("UnimPanel1-UnimImageMenu", "click", "");
        send("UnimMenu1", "menu", "5");
        const std::string p = "UnimPanelPrincipal-FrameResumoCaixa-";
        send(p + "UnimBitBtnConsultarVendas", "click", "",
             {{p + "EditDataInicial", "2021-03-01"}, {p + "EditDataFinal", "2021-03-10"}, {p + "EditCodigo_Caixa", "0"}});
    };
    // Each pass takes the number N from the first id="_boxN" in the last reply and sends it "ok",
    // until no message is open or no box id is left in the page.
    auto okAll = [&] {
        std::smatch m;
        while (!session.OpenMessages().empty() && std::regex_search(html, m, std::regex("id=\"_box(\\d+)\"")))
            send("_box", "ok", m[1].str());
    };
    {
        // The report is asked for inside this scope: exactly one alert must be open and mention
        // "banco de dados", and it is acknowledged before the scope ends.
        ServerDown down;
        summary();
        const auto messages = session.OpenMessages();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages.front().find("banco de dados"), std::string::npos) << messages.front();
        okAll();
    }
    // The same report again, with no alert expected; its total must be the single seeded movement
    // of 100, shown as "100,00".
    summary();
    ASSERT_TRUE(session.OpenMessages().empty()) << session.OpenMessages().front();
    EXPECT_EQ(form.FrameResultadoResumoCaixa->UnimLabelTotal_MovtoCaixa->Caption, "100,00");
    EXPECT_TRUE(form.FrameResultadoResumoCaixa->Visible);
}

}  // namespace

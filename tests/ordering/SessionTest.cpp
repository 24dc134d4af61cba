// Sessions of the ordering server built without HTTP, against a demo database on the test server:
// what the session start and the login leave in the session.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ordering/MainModule.h"
#include "ordering/Mainm.h"
#include "ordering/ServerModule.h"
#include "ordering/UFrameLogin.h"
#include "ordering/UFrameSelecionaMesa.h"
#include "ordering/UFrameGravaPedido.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/web/LoginThrottle.h"
#include "platform/web/Session.h"
#include "tests/ordering/OrderingTestSession.h"
#include "tests/support/TempDatabase.h"

namespace fs = std::filesystem;

namespace {

using ordering_test::TestSession;

// Fixture over the demo suite; its one helper counts database attachments so a test can see
// sessions open and close theirs.
class OrderingSession : public ordering_test::DemoSessionSuite {
protected:
    // The user attachments to the test database other than the asking one and those that the process's
    // reads share (each holds its read-only transaction open).
    static int OtherAttachments() {
        db::Connection connection;
        test_support::PointAt(connection, *database_);
        connection.Open();
        db::ClientDataSet cds(connection, "CDSAttachments");
        // The count runs on a connection of its own, so the CURRENT_CONNECTION filter keeps the
        // asker out. Callers compare two counts rather than trust the absolute number.
        cds.CommandText = "SELECT COUNT(*) AS N FROM MON$ATTACHMENTS A WHERE MON$SYSTEM_FLAG = 0 "
                          "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND NOT EXISTS (SELECT 1 FROM MON$TRANSACTIONS T "
                          "WHERE T.MON$ATTACHMENT_ID = A.MON$ATTACHMENT_ID AND T.MON$READ_ONLY = 1)";
        cds.Open();
        return cds.FieldByName("N").AsInteger();
    }
};

}  // namespace

// A second session that never logs in shows the zeroed start state and later proves that one
// session's login stays out of another's module.
TEST_F(OrderingSession, LoginLoadsTheUserConfigurationAndCashDesk) {
    TestSession waiter;
    TestSession other;
    const TUniMainModule& fresh = other.Module();
    EXPECT_EQ(fresh.SisCodigo_Empresa, 0);
    EXPECT_EQ(fresh.SisCaixa_Padrao, 0);
    EXPECT_EQ(fresh.SisImpressoraPDV_Caixa, "");
    // The session start already connects to the database, before any login.
    EXPECT_TRUE(waiter.Module().SQLConectionFirebird.Connected());
    // The screens, in their order of creation: only the login visible.
    std::vector<std::string> screens;
    // Each screen under pBody becomes its name plus "+" when visible or "-" when hidden, so one
    // comparison checks both creation order and visibility.
    for (const auto& child : waiter.Form().pBody->Children())
        screens.push_back(child->Name() + (child->Visible ? "+" : "-"));
    EXPECT_EQ(screens, (std::vector<std::string>{"FrameLogin+", "FrameSelecionaMesa-", "FrameOpcoesMesa-", "FrameListaCategorias-",
                                                 "FrameGravaPedido-", "FrameConsultaConsumo-", "FrameLancarProduto-",
                                                 "FrameListaProdutos-", "FrameCodigoProduto-"}));
    // The order frame's NFC-e data set is open but empty right after the start.
    EXPECT_TRUE(waiter.Form().FrameGravaPedido->CDSDadosNFCE.Active());
    EXPECT_TRUE(waiter.Form().FrameGravaPedido->CDSDadosNFCE.IsEmpty());

    waiter.Login("Ana Souza", "1234");
    // ASSERT rather than EXPECT: with a message box still pending, the checks below would read a
    // half-finished login.
    ASSERT_TRUE(waiter.Messages().empty());
    const TUniMainModule& m = waiter.Module();
    EXPECT_EQ(m.SisCodigo_Usuario, 1);
    EXPECT_EQ(m.SisNome_Usuario, "Ana Souza");
    EXPECT_EQ(m.SisPerfil_Usuario, 1);
    EXPECT_EQ(m.SisCliente_Padrao, 1);
    EXPECT_EQ(m.SisCaixa_Padrao, 1);
    EXPECT_EQ(m.SisCodigo_Empresa, 1);
    EXPECT_EQ(m.ConfigVenda_TipoEstoquePadrao, 1);
    EXPECT_EQ(m.ConfigVenda_ClientePadrao, 1);
    EXPECT_EQ(m.ConfigVenda_Acs_ClientePadrao, "S");
    EXPECT_EQ(m.ConfigVenda_VendedorPadrao, 1);
    EXPECT_EQ(m.ConfigVenda_PercDesconto, Currency::FromInt(10));
    EXPECT_EQ(m.ConfigVenda_MsgPedido, "Obrigado pela preferência!");
    EXPECT_EQ(m.ConfigVenda_CFOPPadrao, 5102);
    EXPECT_EQ(m.ConfigVenda_CFOPDevolucao, 1202);
    EXPECT_EQ(m.ConfigVenda_TipoImpressaoNFCe, "T");
    EXPECT_EQ(m.SisImpressoraPDV_Caixa, "CAIXA 1");

    // The title changes from the login caption that the untouched session still shows at the end.
    EXPECT_EQ(waiter.Form().UnimLabelMesa->Caption, "Selecione a Mesa");
    EXPECT_FALSE(waiter.Form().FrameLogin->Visible);
    EXPECT_TRUE(waiter.Form().FrameSelecionaMesa->Visible);
    // The menu icon stays hidden after login; TableSessionTest shows it appearing only once a
    // table is confirmed.
    EXPECT_FALSE(waiter.Form().UnimImageMenu->Visible);
    // Neither the name nor the password is cleared by a successful login.
    EXPECT_EQ(waiter.Form().FrameLogin->EditSenha_Usuario->Text, "1234");

    // The other session is untouched.
    EXPECT_EQ(other.Module().SisCodigo_Usuario, 0);
    EXPECT_EQ(other.Form().UnimLabelMesa->Caption, "Login - Mesquor");
}

TEST_F(OrderingSession, PasswordsCompareTrimmedAndCaseSensitive) {
    // Stored passwords with outer blanks, plain, empty, blanks only and NULL, to test how the
    // typed text is compared with them.
    Execute({
        "INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (101, 'Teste Brancos', ' pw ')",
        "INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (102, 'Teste Simples', 'pw')",
        "INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (103, 'Teste Vazia', '')",
        "INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (104, 'Teste Branca', '   ')",
        "INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (105, 'Teste Nula', NULL)",
    });
    // Stored " pw " accepts "pw" and stored "pw" accepts "  pw\t", so blanks and tabs are trimmed
    // on both sides. "PW" and "p w" are refused, so case and inner blanks count. NULL, "" and "
    // " all accept an empty entry, and NULL refuses "x".
    struct Case { const char* name; const char* typed; bool accepted; } cases[] = {
        {"Teste Brancos", "pw", true},
        {"Teste Simples", "  pw\t", true},
        {"Teste Simples", "PW", false},
        {"Teste Simples", "p w", false},
        {"Teste Vazia", "", true},
        {"Teste Branca", "", true},
        {"Teste Nula", "", true},
        {"Teste Nula", "x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / \"" + c.typed + "\"");
        // A fresh session for each case, so no earlier login's state carries over.
        TestSession s;
        s.Login(c.name, c.typed);
        if (c.accepted) {
            // These users have no sales configuration: one message, then the table selection.
            EXPECT_EQ(s.Messages(), std::vector<std::string>{"Configuração de Venda do Usuário não Cadastrado"});
            s.Ok();
            EXPECT_TRUE(s.Form().FrameSelecionaMesa->Visible);
            // Any of the inserted users 101 to 105 may be the one logged in, so only the lower
            // bound is checked.
            EXPECT_GE(s.Module().SisCodigo_Usuario, 101);
        } else {
            EXPECT_EQ(s.Messages(), std::vector<std::string>{"Senha do Usuario não Confere!"});
            s.Ok();
            // A refused password empties the password edit and keeps the login screen; the user
            // and company codes stay 0.
            EXPECT_EQ(s.Form().FrameLogin->EditSenha_Usuario->Text, "");
            EXPECT_TRUE(s.Form().FrameLogin->Visible);
            EXPECT_EQ(s.Module().SisCodigo_Usuario, 0);
            EXPECT_EQ(s.Module().SisCodigo_Empresa, 0);
        }
    }
}

TEST_F(OrderingSession, ALaterLoginKeepsWhatItsRowsDoNotSupply) {
    TestSession s;
    s.Login("Ana Souza", "1234");
    ASSERT_TRUE(s.Messages().empty());

    // Back on the login screen (as "Sair" brings it): a wrong password changes nothing.
    web::ShowOnly(s.Form().FrameLogin);
    s.Login("Bruno Lima", "1234");
    EXPECT_EQ(s.Messages(), std::vector<std::string>{"Senha do Usuario não Confere!"});
    s.Ok();
    // The refusal leaves Ana Souza, code 1, as the session's user.
    EXPECT_EQ(s.Module().SisCodigo_Usuario, 1);
    EXPECT_EQ(s.Module().SisNome_Usuario, "Ana Souza");

    // A user without a sales configuration keeps the previous user's.
    s.Login("Diego Rocha", "1111");
    EXPECT_EQ(s.Messages(), std::vector<std::string>{"Configuração de Venda do Usuário não Cadastrado"});
    s.Ok();
    EXPECT_EQ(s.Module().SisCodigo_Usuario, 5);
    EXPECT_EQ(s.Module().SisNome_Usuario, "Diego Rocha");
    EXPECT_EQ(s.Module().ConfigVenda_PercDesconto, Currency::FromInt(10));
    EXPECT_EQ(s.Module().ConfigVenda_VendedorPadrao, 1);
    EXPECT_EQ(s.Module().SisImpressoraPDV_Caixa, "CAIXA 1");
    EXPECT_TRUE(s.Form().FrameSelecionaMesa->Visible);
}

TEST_F(OrderingSession, ANameWithoutAUserRowChangesNothing) {
    TestSession s;
    // Nothing chosen and nothing typed: refused, though an absent row has no password to differ from.
    s.Login("", "");
    EXPECT_EQ(s.Messages(), std::vector<std::string>{"Selecione o Usuário"});
    s.Ok();
    EXPECT_EQ(s.Module().SisCodigo_Usuario, 0);
    EXPECT_EQ(s.Module().SisCodigo_Empresa, 0);
    EXPECT_TRUE(s.Form().FrameLogin->Visible);

    // The row exists when session t starts and fills its name list, then is deleted before the
    // login, so the lookup finds no row.
    Execute({"INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (110, 'Removido Depois', '')"});
    TestSession t;
    Execute({"DELETE FROM USUARIO WHERE CODIGO_USUARIO = 110"});
    t.Login("Removido Depois", "");
    EXPECT_EQ(t.Messages(), std::vector<std::string>{"Usuário não cadastrado"});
    t.Ok();
    EXPECT_EQ(t.Module().SisCodigo_Usuario, 0);
    EXPECT_EQ(t.Module().SisCodigo_Empresa, 0);
    EXPECT_TRUE(t.Form().FrameLogin->Visible);
    // The typed name stays in the name edit after the refusal.
    EXPECT_EQ(t.Form().FrameLogin->EditNome_Usuario->Text(), "Removido Depois");
}

TEST_F(OrderingSession, UsersOfTheSameNameBothShowAndLogInAgainstOneRow) {
    Execute({
        "INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (120, 'Homônimo', 'um')",
        "INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (121, 'Homônimo', 'dois')",
    });
    TestSession s;
    const auto& items = s.Form().FrameLogin->EditNome_Usuario->Items;
    // Both rows of the same name appear in the login list.
    EXPECT_EQ(std::count(items.begin(), items.end(), "Homônimo"), 2);
    // Whichever row the database returns first decides; one of the passwords opens, the other is refused.
    s.Login("Homônimo", "um");
    // True only when "um" was accepted: an accepted user here has no sales configuration, so that
    // is the one message.
    const bool first = s.Messages().size() == 1 && s.Messages()[0] == "Configuração de Venda do Usuário não Cadastrado";
    s.Ok();
    TestSession t;
    t.Login("Homônimo", "dois");
    const bool second = t.Messages().size() == 1 && t.Messages()[0] == "Configuração de Venda do Usuário não Cadastrado";
    t.Ok();
    // Exactly one of the two passwords opens, which shows the login checks a single row.
    EXPECT_NE(first, second);
}

TEST_F(OrderingSession, ConnectionFailureEndsTheStartWithoutScreens) {
    // The temporary stream truncates the file and closes at the end of the statement. Port 1 and a
    // nonexistent path make the connection fail.
    std::ofstream(fs::path(folder_) / "ConexaoFirebird.ini") << "127.0.0.1/1:/nowhere/none.fdb\r\n";
    {
        // The inner scope ends the failed session before the good one starts.
        TestSession s;
        EXPECT_EQ(s.Messages(), std::vector<std::string>{"Erro ao Tentar Conectar!"});
        s.Ok();
        // After a failed connection no screens are created: the frame pointers stay null.
        EXPECT_EQ(s.Form().FrameLogin, nullptr);
        EXPECT_EQ(s.Form().FrameSelecionaMesa, nullptr);
        EXPECT_EQ(s.Form().UnimLabelMesa->Caption, "Login - Mesquor");
        EXPECT_FALSE(s.Form().UnimImageMenu->Visible);
        EXPECT_FALSE(s.Form().UnimMenu1->Visible);
        EXPECT_FALSE(s.Module().SQLConectionFirebird.Connected());
    }
    // Rewrites the file with the test database's location, so the next start connects.
    std::ofstream(fs::path(folder_) / "ConexaoFirebird.ini") << database_->Location() << "\r\n";
    TestSession good;
    EXPECT_TRUE(good.Messages().empty());
    ASSERT_NE(good.Form().FrameLogin, nullptr);
    // The connection's database is the location read from the file.
    EXPECT_EQ(good.Module().SQLConectionFirebird.Database(), database_->Location());
}

TEST_F(OrderingSession, AnEndedSessionClosesItsAttachment) {
    // A baseline, because other connections may already exist; the test checks only the
    // difference.
    const int before = OtherAttachments();
    TestSession idle;
    TestSession atBox;
    // Each started session adds exactly one attachment, with or without a login.
    EXPECT_EQ(OtherAttachments(), before + 2) << "one attachment per session";
    atBox.Login("Ana Souza", "errada");
    ASSERT_EQ(atBox.Messages(), std::vector<std::string>{"Senha do Usuario não Confere!"});
    idle.End();
    // Ending a session whose handler still waits at the message box must also release its
    // attachment.
    atBox.End();  // ends while its handler waits at the box
    // Both ends bring the count back to the baseline.
    EXPECT_EQ(OtherAttachments(), before);
}

TEST_F(OrderingSession, RepeatedWrongPasswordsAreRefusedAtOnceWithoutAskingTheDatabase) {
    Execute({"INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (130, 'Teste Trava', 'pw')",
             "INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (131, 'Teste Volta', 'pw')"});
    web::LoginThrottle throttle;
    // Each session is registered with its client address and the one shared throttle, so wrong
    // attempts are counted per address.
    auto phone = [&](const char* address) {
        auto s = std::make_unique<TestSession>();
        s->Raw().SetClient(address, &throttle);
        return s;
    };

    // Four wrong passwords from one phone, the right one from another: a wrong one from a third is just wrong.
    auto a = phone("192.0.2.1");
    // Four failures stay below the lock: each still gets the plain mismatch.
    for (int i = 0; i < 4; ++i) {
        a->Login("Teste Volta", "x");
        ASSERT_EQ(a->Messages(), std::vector<std::string>{"Senha do Usuario não Confere!"});
        a->Ok();
    }
    auto b = phone("192.0.2.2");
    // A different address with the right password logs in normally, so the first address's
    // failures do not hold back others.
    b->Login("Teste Volta", "pw");
    EXPECT_EQ(b->Messages(), std::vector<std::string>{"Configuração de Venda do Usuário não Cadastrado"});
    auto c = phone("192.0.2.3");
    c->Login("Teste Volta", "x");
    EXPECT_EQ(c->Messages(), std::vector<std::string>{"Senha do Usuario não Confere!"});

    // Five wrong passwords lock that phone: even the right password is not compared there, and the answer
    // does not come from the database (the user's row is gone). Another phone's right password logs in at once.
    auto d = phone("192.0.2.4");
    // The fifth failure from one address reaches the lock.
    for (int i = 0; i < 5; ++i) {
        d->Login("Teste Trava", "x");
        ASSERT_EQ(d->Messages(), std::vector<std::string>{"Senha do Usuario não Confere!"});
        d->Ok();
    }
    auto e = phone("192.0.2.5");
    // User 130 exists and "pw" is right, as this login on a fresh address shows.
    e->Login("Teste Trava", "pw");
    EXPECT_EQ(e->Messages(), std::vector<std::string>{"Configuração de Venda do Usuário não Cadastrado"});
    EXPECT_EQ(e->Module().SisCodigo_Usuario, 130);
    // With the row deleted, a database check would answer "Usuário não cadastrado"; getting the
    // hold message instead shows the database was not asked.
    Execute({"DELETE FROM USUARIO WHERE CODIGO_USUARIO = 130"});
    d->Login("Teste Trava", "pw");
    ASSERT_EQ(d->Messages().size(), 1u);
    // rfind at position 0 is a prefix test; the rest of the message gives the wait.
    EXPECT_EQ(d->Messages()[0].rfind("Muitas tentativas com senha incorreta. Aguarde ", 0), 0u) << d->Messages()[0];
    d->Ok();
    EXPECT_EQ(d->Module().SisCodigo_Usuario, 0);
    EXPECT_TRUE(d->Form().FrameLogin->Visible);
    // The locked phone is refused for any name; another phone logs in as usual.
    d->Login("Ana Souza", "1234");
    ASSERT_EQ(d->Messages().size(), 1u);
    EXPECT_EQ(d->Messages()[0].rfind("Muitas tentativas", 0), 0u);
    auto f = phone("192.0.2.6");
    f->Login("Ana Souza", "1234");
    EXPECT_TRUE(f->Messages().empty());
    // Removes the second test user so later tests see the table as before.
    Execute({"DELETE FROM USUARIO WHERE CODIGO_USUARIO = 131"});
}

TEST_F(OrderingSession, WrongPasswordsSentAtOnceFromOnePhoneReachThePasswordCheckAtMostFiveTimes) {
    Execute({"INSERT INTO USUARIO (CODIGO_USUARIO, NOME_USUARIO, SENHA_USUARIO) VALUES (132, 'Teste Paralelo', 'pw')"});
    web::LoginThrottle throttle;
    // Twelve sessions share one address and one throttle.
    constexpr int Phones = 12;
    std::vector<std::unique_ptr<TestSession>> sessions;
    for (int i = 0; i < Phones; ++i) {
        sessions.push_back(std::make_unique<TestSession>());
        sessions.back()->Raw().SetClient("192.0.2.20", &throttle);
    }
    // A name that no user has any more (removed after the lists were filled) is released at its message: it
    // holds nothing back, however often.
    Execute({"UPDATE USUARIO SET NOME_USUARIO = 'Teste Paralelo 2' WHERE CODIGO_USUARIO = 132"});
    for (int i = 0; i < 7; ++i) {
        sessions[0]->Login("Teste Paralelo", "x");
        ASSERT_EQ(sessions[0]->Messages(), std::vector<std::string>{"Usuário não cadastrado"});
        sessions[0]->Ok();
    }
    // Renaming back makes the name known again for the concurrent wrong-password attempts below.
    Execute({"UPDATE USUARIO SET NOME_USUARIO = 'Teste Paralelo' WHERE CODIGO_USUARIO = 132"});

    std::vector<std::thread> taps;
    // Each thread holds a reference to its own unique_ptr. The vector is complete before any
    // thread starts, so the references stay valid.
    for (auto& s : sessions) taps.emplace_back([&s] { s->Login("Teste Paralelo", "x"); });
    for (auto& t : taps) t.join();
    int compared = 0, held = 0;
    for (auto& s : sessions) {
        const auto messages = s->Messages();
        // Every session answers with exactly one message, either the mismatch or the hold.
        ASSERT_EQ(messages.size(), 1u);
        if (messages[0] == "Senha do Usuario não Confere!")
            ++compared;
        else if (messages[0].rfind("Muitas tentativas com senha incorreta. Aguarde ", 0) == 0)
            ++held;
    }
    // However the threads interleave, no more than five attempts reach the password comparison and
    // at least one does. Every other attempt is held.
    EXPECT_LE(compared, 5);
    EXPECT_GE(compared, 1);
    EXPECT_EQ(compared + held, Phones);
    Execute({"DELETE FROM USUARIO WHERE CODIGO_USUARIO = 132"});
}

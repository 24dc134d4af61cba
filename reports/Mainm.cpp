/*
 * Builds the main form: a header with the user caption and the menu icon, a body panel, and a
 * drop-down menu. On show, it reads the first line of the connection file, points the session's
 * connection at it and opens it, then builds all fourteen screens into the body with only the
 * login visible. Every screen change goes through Switch, which walks ScreensInOrder and can run a
 * load before showing the target. Menu ids map onto the Show methods, and the menu closes only
 * once the switch has finished.
 */
#include "reports/Mainm.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "reports/MainModule.h"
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

namespace {

// A relative name, so it is looked up in the process's working directory.
const char* const ConnectionFile = "ConexaoFirebird.ini";

}  // namespace

// Only the header, body and menu are built here. The screens wait for UnimFormShow because the
// login screen loads its user list from the open connection.
TMainmForm::TMainmForm() {
    Caption = "Norvessa";
    Width = 320;
    Height = 527;
    OnShow = [this] { UnimFormShow(); };

    UnimPanel1 = add<web::Panel>("UnimPanel1");
    UnimPanel1->Align = web::Align::Top;
    UnimPanel1->Width = 320;
    UnimPanel1->Height = 41;
    UnimPanel1->Color = "#000000";

    UnimImageMenu = UnimPanel1->add<web::Image>("UnimImageMenu");
    UnimImageMenu->Align = web::Align::Right;
    UnimImageMenu->Width = 41;
    UnimImageMenu->Height = 41;
    UnimImageMenu->Center = true;
    UnimImageMenu->Stretch = true;
    UnimImageMenu->Proportional = true;
    UnimImageMenu->Visible = false;
    UnimImageMenu->OnClick = [this] { UnimImageMenuClick(); };
    UnimImageMenu->AccessibleName = "Menu";

    UnimLabelUsuario = UnimPanel1->add<web::Label>("UnimLabelUsuario");
    UnimLabelUsuario->Left = 8;
    UnimLabelUsuario->Top = 6;
    // 8 + 262 = 270 leaves a 9-px gap before the 41-px icon, which starts at 279 on the 320-px
    // form. The right anchor keeps that gap when the form widens.
    UnimLabelUsuario->Width = 262;
    UnimLabelUsuario->Height = 29;
    UnimLabelUsuario->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    UnimLabelUsuario->Font = {.Name = "Segoe UI", .Height = 24, .Bold = false, .Color = "#fff"};
    // A long user name is cut with an ellipsis on one line instead of wrapping out of the 41-px
    // header.
    UnimLabelUsuario->Style = "line-height:29px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis";

    UnimPanelPrincipal = add<web::Panel>("UnimPanelPrincipal");
    UnimPanelPrincipal->Align = web::Align::Client;

    UnimMenu1 = add<web::Menu>("UnimMenu1");
    UnimMenu1->Side = web::MenuSide::Top;
    // 41 is the header's height, so the menu drops just below it.
    UnimMenu1->Top = 41;
    // The second value of each item is the id that UnimMenu1Click switches on. Id 7 only closes
    // the menu.
    UnimMenu1->Items = {
        {"Menu de Opções", 0},        {"Clientes", 1},         {"Produtos", 2},         {"Vendas por Periodo", 3},
        {"Movimentação de Caixa", 4}, {"Resumo por Caixa", 5}, {"Contas a Receber", 6}, {"Fechar Menu", 7},
    };
    UnimMenu1->OnClick = [this](int menuId) { UnimMenu1Click(menuId); };
    UnimMenu1->EscapeButton = UnimImageMenu;   // Escape closes the menu as the icon does
}

// Adding to UnimPanelPrincipal makes the body the owner. Client alignment makes the frame fill the
// body.
template <class F>
F* TMainmForm::CreateScreen(const char* name, bool visible) {
    F* frame = UnimPanelPrincipal->add<F>(name);
    frame->Align = web::Align::Client;
    frame->Caption = "Consulta";
    frame->Visible = visible;
    return frame;
}

// The header goes back to its logged-out look first, so the icon and user name stay hidden until a
// login sets them.
void TMainmForm::UnimFormShow() {
    UnimMenu1->Visible = false;
    UnimLabelUsuario->Caption.clear();
    UnimImageMenu->Visible = false;
    UnimImageMenu->LoadFromFile(ProgramPicture("menu.png"));

    // A missing or unreadable file throws here, before the connection is touched, and no screen is
    // built.
    const std::string location = ReadFirstLine(ConnectionFile);

    TUniMainModule& module = UniMainModule();
    // The connection is closed before its parameters are rewritten, so the next Open uses the new
    // Database line.
    module.SQLConectionFirebird.Close();
    ReplaceDatabaseParam(module.SQLConectionFirebird.Params(), location);
    // On failure only a message is shown and no screen is built. Every frame pointer stays null,
    // and any later Switch raises its reload error.
    try {
        module.SQLConectionFirebird.Open();
    } catch (const std::exception&) {
        web::ShowMessage("Erro ao Tentar Conectar!");
        return;
    }

    // The login is the only screen created visible. CarregarUsuario fills its list through the
    // connection that was just opened.
    FrameLogin = CreateScreen<TUniFrameLogin>("FrameLogin", true);
    FrameLogin->CarregarUsuario();
    FrameVendaPorPeriodo = CreateScreen<TUniFrameVendaPorPeriodo>("FrameVendaPorPeriodo", false);
    FrameOpcoes = CreateScreen<TUniFrameOpcoes>("FrameOpcoes", false);
    FrameResultadoVendaPorPeriodo = CreateScreen<TUniFrameResultadoVendaPorPeriodo>("FrameResultadoVendaPorPeriodo", false);
    FrameListaProdutos = CreateScreen<TUniFrameListaProdutos>("FrameListaProdutos", false);
    FrameListaClientes = CreateScreen<TUniFrameListaClientes>("FrameListaClientes", false);
    FrameMovimentacaoCaixa = CreateScreen<TUniFrameMovimentacaoCaixa>("FrameMovimentacaoCaixa", false);
    FrameResultadoMovimentacaoCaixa =
        CreateScreen<TUniFrameResultadoMovimentacaoCaixa>("FrameResultadoMovimentacaoCaixa", false);
    FrameResumoCaixa = CreateScreen<TUniFrameResumoCaixa>("FrameResumoCaixa", false);
    FrameResultadoResumoCaixa = CreateScreen<TUniFrameResultadoResumoCaixa>("FrameResultadoResumoCaixa", false);
    FrameNFe = CreateScreen<TUniFrameNFe>("FrameNFe", false);
    FrameResultadoNFe = CreateScreen<TUniFrameResultadoNFe>("FrameResultadoNFe", false);
    FrameContasReceber = CreateScreen<TUniFrameContasReceber>("FrameContasReceber", false);
    FrameResultadoContasReceber = CreateScreen<TUniFrameResultadoContasReceber>("FrameResultadoContasReceber", false);
}

// The order here is the walk order of Switch. The array size must match the number of frame
// members, so a new screen needs both an entry here and a new size.
std::array<web::Frame*, 14> TMainmForm::ScreensInOrder() const {
    return {FrameLogin,          FrameVendaPorPeriodo,   FrameResultadoVendaPorPeriodo, FrameListaProdutos,
            FrameListaClientes,  FrameMovimentacaoCaixa, FrameResultadoMovimentacaoCaixa, FrameResumoCaixa,
            FrameResultadoResumoCaixa, FrameNFe,         FrameResultadoNFe,             FrameContasReceber,
            FrameResultadoContasReceber, FrameOpcoes};
}

// A null target throws before any visibility changes, so the current screen stays. For example, a
// switch to FrameListaClientes, fifth in the order, hides the first four, loads the clients, shows
// that screen, then hides the nine after it.
void TMainmForm::Switch(web::Frame* target, const std::function<void()>& load) {
    if (!target) throw std::runtime_error("Tela não disponível nesta sessão. Recarregue a página.");
    for (web::Frame* screen : ScreensInOrder()) {
        if (!screen) continue;
        if (screen == target) {
            if (load) load();   // a failure ends the walk here
            screen->Visible = true;
        } else {
            screen->Visible = false;
        }
    }
}

// These screens have no load, so they appear with whatever their controls last held.
void TMainmForm::ShowOpcoes() { Switch(FrameOpcoes); }
void TMainmForm::ShowLogin() { Switch(FrameLogin); }

// These screens requery on every switch, so each visit shows current rows.
void TMainmForm::ShowClientes() {
    Switch(FrameListaClientes, [this] { FrameListaClientes->CarregarClientes(); });
}

void TMainmForm::ShowProdutos() {
    Switch(FrameListaProdutos, [this] { FrameListaProdutos->CarregarProdutos(); });
}

void TMainmForm::ShowVendaPorPeriodo() { Switch(FrameVendaPorPeriodo); }

void TMainmForm::ShowMovimentacaoCaixa() {
    Switch(FrameMovimentacaoCaixa, [this] { FrameMovimentacaoCaixa->CarregarCaixa(); });
}

void TMainmForm::ShowResumoCaixa() {
    Switch(FrameResumoCaixa, [this] { FrameResumoCaixa->CarregarCaixa(); });
}

void TMainmForm::ShowNFe() { Switch(FrameNFe); }
void TMainmForm::ShowContasReceber() { Switch(FrameContasReceber); }

// The icon toggles the menu, and Escape works too because it is the menu's EscapeButton.
void TMainmForm::UnimImageMenuClick() { UnimMenu1->Visible = !UnimMenu1->Visible; }

// An unknown id returns without touching the menu. Id 7 falls through to the close.
void TMainmForm::UnimMenu1Click(int menuId) {
    switch (menuId) {
        case 0: ShowOpcoes(); break;
        case 1: ShowClientes(); break;
        case 2: ShowProdutos(); break;
        case 3: ShowVendaPorPeriodo(); break;
        case 4: ShowMovimentacaoCaixa(); break;
        case 5: ShowResumoCaixa(); break;
        case 6: ShowContasReceber(); break;
        case 7: break;
        default: return;
    }
    // Reached only when the switch completed: a failed load leaves the menu open.
    UnimMenu1->Visible = false;
}

TMainmForm& MainmForm() { return *web::CurrentForm<TMainmForm>(); }

// Binary mode lets '\r' reach the loop, which stops at the first '\n' or '\r'. So "abc\r\ndef"
// gives "abc". An empty file gives "" without an error, because reaching the end sets eof, not
// bad.
std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The message relies on the errno left by the failed open.
        if (errno == ENOENT) throw std::runtime_error("File not found");
        throw std::runtime_error("Cannot open file \"" + path + "\". " + std::strerror(errno));
    }
    std::string line;
    char c;
    while (in.get(c) && c != '\n' && c != '\r') line += c;
    if (in.bad()) throw std::runtime_error("Cannot read file \"" + path + "\"");
    return line;
}

// Only the first matching line is rewritten, then it returns. In the stored parameter list that is
// the fifth line, since none of the four before it contains "Database".
bool ReplaceDatabaseParam(std::vector<std::string>& params, const std::string& location) {
    for (auto& line : params) {
        if (line.find("Database") != std::string::npos) {
            line = "DataBase=" + location;
            return true;
        }
    }
    return false;
}

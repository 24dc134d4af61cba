/*
 * Builds the ordering server's main form and starts each session on it. The constructor lays out
 * the header, the body and the slide-in menu. UnimFormShow runs on each show of the form: it
 * reconnects the session's database to the location in the connection file, then creates every
 * screen inside the body, with only the login screen visible. Menu choices reach those screens
 * through Screen and ShowScreen, which turn a screen the start never created into an error asking
 * for a reload.
 */
#include "ordering/Mainm.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "ordering/MainModule.h"
#include "ordering/ServerModule.h"
#include "platform/web/Session.h"
#include "ordering/UFrameLogin.h"
#include "ordering/UFrameCodigoProduto.h"
#include "ordering/UFrameConsultaConsumo.h"
#include "ordering/UFrameGravaPedido.h"
#include "ordering/UFrameLancarProduto.h"
#include "ordering/UFrameListaCategorias.h"
#include "ordering/UFrameListaProdutos.h"
#include "ordering/UFrameOpcoesMesa.h"
#include "ordering/UFrameSelecionaMesa.h"

namespace {

// A relative path, so it is looked up in the server process's working folder. Its first line is
// the database location.
const char* const ConnectionFile = "ConexaoFirebird.ini";

}  // namespace

TMainmForm::TMainmForm() {
    Caption = "Mesquor";
    Width = 320;
    Height = 527;
    // Until this start has created FrameGravaPedido, the unsaved-work check below answers false.
    OnShow = [this] { UnimFormShow(); };
    // Items entered and not yet sent are lost with the session: leaving the page asks first.
    HasUnsavedWork = [this] { return FrameGravaPedido && FrameGravaPedido->TemItensNaoEnviados(); };

    pHeader = add<web::Panel>("pHeader");
    pHeader->Align = web::Align::Top;
    pHeader->Width = 320;
    pHeader->Height = 45;
    pHeader->Color = "#191919";

    UnimImageMenu = pHeader->add<web::Image>("UnimImageMenu");
    UnimImageMenu->Align = web::Align::Right;
    UnimImageMenu->Width = 45;
    UnimImageMenu->Height = 45;
    UnimImageMenu->Center = true;
    UnimImageMenu->Stretch = true;
    UnimImageMenu->Proportional = true;
    UnimImageMenu->Visible = false;
    UnimImageMenu->OnClick = [this] { UnimImageMenuClick(); };
    UnimImageMenu->AccessibleName = "Menu";

    // The label spans the header left of the 45-pixel icon (8 + 261 = 269 of 320). Its right
    // anchor stretches it with the form, and a long title ends in an ellipsis rather than
    // wrapping.
    UnimLabelMesa = pHeader->add<web::Label>("UnimLabelMesa");
    UnimLabelMesa->Left = 8;
    UnimLabelMesa->Top = 9;
    UnimLabelMesa->Width = 261;
    UnimLabelMesa->Height = 27;
    UnimLabelMesa->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    UnimLabelMesa->Alignment = web::TextAlign::Center;
    UnimLabelMesa->Font = {.Name = "Trebuchet MS", .Height = 24, .Bold = false, .Color = "#fff"};
    UnimLabelMesa->Style = "line-height:27px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis";
    UnimLabelMesa->Caption = "Titulo";

    pBody = add<web::Panel>("pBody");
    pBody->Align = web::Align::Client;

    UnimMenu1 = add<web::Menu>("UnimMenu1");
    UnimMenu1->Side = web::MenuSide::Right;
    UnimMenu1->Top = 45;   // below the header, so that the icon stays there to close it
    // Each item's number is the id that UnimMenu1Click switches on, so reordering the list means
    // changing the switch with it.
    UnimMenu1->Items = {
        {"Menu de Opções", 0},    {"Cardápio", 1},          {"Lançar por Código", 2}, {"Favoritos", 3},
        {"Enviar Pedido", 4},     {"Consultar Consumo", 5}, {"Fechar Conta", 6},      {"Outra Mesa", 7},
        {"Cancelar Item", 8},     {"Fechar Menu", 9},
    };
    UnimMenu1->OnClick = [this](int menuId) { UnimMenu1Click(menuId); };
    UnimMenu1->EscapeButton = UnimImageMenu;   // Escape closes the menu as the icon does
}

// Every screen fills the body and gets the same caption; only its visibility differs.
template <class F>
F* TMainmForm::CreateScreen(const char* name, bool visible) {
    F* frame = pBody->add<F>(name);
    frame->Align = web::Align::Client;
    frame->Caption = "Consulta";
    frame->Visible = visible;
    return frame;
}

void TMainmForm::UnimFormShow() {
    UnimMenu1->Visible = false;
    UnimLabelMesa->Caption = "Login - Mesquor";
    UnimImageMenu->Visible = false;
    UnimImageMenu->LoadFromFile(ProgramPicture("menu.png"));

    // This is read before anything is closed, so a missing or unreadable file throws out of the
    // start and leaves the old connection as it was.
    const std::string location = ReadFirstLine(ConnectionFile);

    TUniMainModule& module = UniMainModule();
    // The parameters are changed only while the connection is closed. If no line contains
    // "Database", the false result is ignored and the open uses the parameters as they were.
    module.SQLConectionFirebird.Close();
    ReplaceDatabaseParam(module.SQLConectionFirebird.Params(), location);
    try {
        module.SQLConectionFirebird.Open();
    } catch (const std::exception&) {
        // The start ends here with no screen created, so every frame pointer stays null and later
        // actions raise the reload error.
        web::ShowMessage("Erro ao Tentar Conectar!");
        return;
    }

    FrameLogin = CreateScreen<TUniFrameLogin>("FrameLogin", true);
    FrameLogin->CarregarUsuario();
    FrameSelecionaMesa = CreateScreen<TUniFrameSelecionaMesa>("FrameSelecionaMesa", false);
    FrameOpcoesMesa = CreateScreen<TUniFrameOpcoesMesa>("FrameOpcoesMesa", false);
    FrameListaCategorias = CreateScreen<TUniFrameListaCategorias>("FrameListaCategorias", false);
    FrameGravaPedido = CreateScreen<TUniFrameGravaPedido>("FrameGravaPedido", false);
    // The NFCE record's field was defined in the frame's constructor; its storage is created here
    // once per start.
    FrameGravaPedido->CDSDadosNFCE.CreateDataSet();
    FrameConsultaConsumo = CreateScreen<TUniFrameConsultaConsumo>("FrameConsultaConsumo", false);
    FrameLancarProduto = CreateScreen<TUniFrameLancarProduto>("FrameLancarProduto", false);
    FrameListaProdutos = CreateScreen<TUniFrameListaProdutos>("FrameListaProdutos", false);
    FrameCodigoProduto = CreateScreen<TUniFrameCodigoProduto>("FrameCodigoProduto", false);
}

void TMainmForm::UnimImageMenuClick() { UnimMenu1->Visible = !UnimMenu1->Visible; }

// Handled items fall through to hiding the menu. Favoritos, Cancelar Item and unknown ids return
// early and leave the menu open.
void TMainmForm::UnimMenu1Click(int menuId) {
    switch (menuId) {
        case 0:  // "Menu de Opções"
            ShowScreen(FrameOpcoesMesa);
            break;
        case 1:  // "Cardápio"
            Screen(FrameListaCategorias).CarregarCategorias();
            // This is set after the categories load, so if loading throws, the entry mode keeps
            // its previous value.
            StaTipoLancamentoProduto = "1";
            ShowScreen(FrameListaCategorias);
            break;
        case 2:  // "Lançar por Código": the edit is emptied but gets no focus
            Screen(FrameCodigoProduto).EditCodigo_Produto->Text.clear();
            StaTipoLancamentoProduto = "2";
            ShowScreen(FrameCodigoProduto);
            break;
        case 3:  // "Favoritos": nothing to show yet, as on the tile; the menu stays open
            web::ShowMessage("Favoritos não Disponível");
            return;
        case 4:  // "Enviar Pedido"
            Screen(FrameOpcoesMesa).EnviarPedido();
            break;
        case 5:  // "Consultar Consumo"
            Screen(FrameOpcoesMesa).ConsultaConsumo();
            break;
        case 6:  // "Fechar Conta"
            Screen(FrameOpcoesMesa).FecharConta();
            break;
        case 7:  // "Outra Mesa"
            Screen(FrameSelecionaMesa).EditCodigo_Mesa->Text.clear();
            FrameSelecionaMesa->EditCodigo_Mesa->SetFocus();
            ShowScreen(FrameSelecionaMesa);
            break;
        case 8:  // "Cancelar Item": nothing; the menu stays open
            return;
        case 9:  // "Fechar Menu"
            break;
        default:
            return;
    }
    UnimMenu1->Visible = false;
}

void TMainmForm::MissingScreen() {
    throw std::runtime_error("Tela não disponível nesta sessão. Recarregue a página.");
}

void TMainmForm::ShowScreen(web::Frame* frame) {
    if (!frame) MissingScreen();
    web::ShowOnly(frame);
}

// The current form is dereferenced unchecked, so only code running for a session may call this.
TMainmForm& MainmForm() { return *web::CurrentForm<TMainmForm>(); }

std::string ReadFirstLine(const std::string& path) {
    // Binary mode keeps "\r" in the stream, so the loop stops at either break: "x.fdb\r\nrest"
    // gives "x.fdb". An empty file gives an empty string, since reaching the end sets only the
    // fail bit.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) throw std::runtime_error("File not found");
        throw std::runtime_error("Cannot open file \"" + path + "\". " + std::strerror(errno));
    }
    std::string line;
    char c;
    while (in.get(c) && c != '\n' && c != '\r') line += c;
    if (in.bad()) throw std::runtime_error("Cannot read file \"" + path + "\"");
    return line;
}

// For {"User_Name=u", "Database=old.fdb"} and "/dados/x.fdb", the second line becomes
// "DataBase=/dados/x.fdb" and the result is true. Lines after the first match are not looked at.
bool ReplaceDatabaseParam(std::vector<std::string>& params, const std::string& location) {
    for (auto& line : params) {
        if (line.find("Database") != std::string::npos) {
            line = "DataBase=" + location;
            return true;
        }
    }
    return false;
}

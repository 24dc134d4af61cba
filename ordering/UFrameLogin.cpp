/*
 * Builds the login screen in code and signs the waiter in. The layout helpers give every control
 * the same left inset and width. CarregarUsuario fills the name select. The Entrar click runs
 * three lookups in a row on the shared CDSTemp: the user, its sale configuration, then its default
 * cashier. Each lookup reopens CDSTemp, so it only holds the last one. User and configuration
 * values are copied into the main module's session fields before the table selection screen is
 * shown.
 */
#include "ordering/UFrameLogin.h"

#include <string>

#include "common/funcoes.h"
#include "ordering/MainModule.h"
#include "ordering/Mainm.h"
#include "ordering/ServerModule.h"
#include "ordering/UFrameSelecionaMesa.h"
#include "platform/db/OpenData.h"
#include "platform/web/LoginThrottle.h"
#include "platform/web/Session.h"

namespace {

// A full-width, centred, non-bold heading. 319 is the frame's width, so the text centres across
// the whole screen.
web::Label* CaptionLine(web::Frame& frame, const char* name, const char* caption, int top) {
    web::Label* label = frame.add<web::Label>(name);
    label->Caption = caption;
    label->Alignment = web::TextAlign::Center;
    label->Left = 0;
    label->Top = top;
    label->Width = 319;
    label->Height = 29;
    label->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    label->Font = {.Name = "Trebuchet MS", .Height = 24, .Bold = false, .Color = "#fff"};
    return label;
}

// A bold field caption at the same 24-pixel inset and 272 width as PlaceInput, so captions line up
// with their inputs.
web::Label* FieldLabel(web::Frame& frame, const char* name, const char* caption, int top) {
    web::Label* label = frame.add<web::Label>(name);
    label->Caption = caption;
    label->Left = 24;
    label->Top = top;
    label->Width = 272;
    label->Height = 29;
    label->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    label->Font = {.Name = "Trebuchet MS", .Height = 24, .Bold = true, .Color = "#fff"};
    return label;
}

void PlaceInput(web::Control& control, int top) {
    control.Left = 24;
    control.Top = top;
    control.Width = 272;
    control.Height = 47;
    control.Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
}

}  // namespace

TUniFrameLogin::TUniFrameLogin() : CDSTemp(UniMainModule().SQLConectionFirebird, "CDSTemp") {
    Width = 319;
    Height = 494;
    Color = "gray";
    Font.Name = "Trebuchet MS";

    imgFundo = add<web::Image>("imgFundo");
    imgFundo->Align = web::Align::Client;
    imgFundo->Stretch = true;

    // The three heading lines sit at tops 30, 59 and 102.
    UnimLabel1 = CaptionLine(*this, "UnimLabel1", "Bem Vindo ao", 30);
    UnimLabel2 = CaptionLine(*this, "UnimLabel2", "Mesquor Mobile", 59);
    UnimLabel3 = CaptionLine(*this, "UnimLabel3", "vs 10.21.8.2", 102);

    UnimLabel5 = FieldLabel(*this, "UnimLabel5", "Usuário", 166);
    EditNome_Usuario = add<web::Select>("EditNome_Usuario");
    PlaceInput(*EditNome_Usuario, 195);
    EditNome_Usuario->Font = {.Name = "Trebuchet MS", .Height = 24, .Bold = true, .Color = ""};
    // The accessible name reuses the visible caption, so both always read the same.
    EditNome_Usuario->AccessibleName = UnimLabel5->Caption;

    UnimLabel4 = FieldLabel(*this, "UnimLabel4", "Senha", 241);
    EditSenha_Usuario = add<web::Edit>("EditSenha_Usuario");
    PlaceInput(*EditSenha_Usuario, 270);
    EditSenha_Usuario->Password = true;
    EditSenha_Usuario->Font = {.Name = "Trebuchet MS", .Height = 27, .Bold = true, .Color = ""};
    EditSenha_Usuario->AccessibleName = UnimLabel4->Caption;

    UnimButtonEntrar = add<web::Button>("UnimButtonEntrar");
    PlaceInput(*UnimButtonEntrar, 344);
    UnimButtonEntrar->Caption = "Entrar";
    UnimButtonEntrar->UI = "confirm";
    UnimButtonEntrar->Font = {.Name = "Trebuchet MS", .Height = 24, .Bold = false, .Color = ""};
    UnimButtonEntrar->LoadGlyphFromFile(ProgramPicture("entrar.png"));
    UnimButtonEntrar->AddCssClass("BotaoLaranja");
    UnimButtonEntrar->OnClick = [this] { UnimButtonEntrarClick(); };
    EditSenha_Usuario->EnterButton = UnimButtonEntrar;

    // Runs last, once imgFundo exists, because it loads the background into it.
    UniFrameCreate();
}

void TUniFrameLogin::UniFrameCreate() { imgFundo->LoadFromFile("fundo_mesquormobile.jpg"); }

void TUniFrameLogin::CarregarUsuario() {
    CDSTemp.Close();
    CDSTemp.CommandText = " SELECT * FROM USUARIO ORDER BY NOME_USUARIO ";
    db::OpenData(CDSTemp);
    // Cleared first, so repeated calls do not duplicate names.
    EditNome_Usuario->Clear();
    for (CDSTemp.First(); !CDSTemp.Eof(); CDSTemp.Next())
        EditNome_Usuario->Items.push_back(CDSTemp.FieldByName("NOME_USUARIO").AsString());
}

void TUniFrameLogin::UnimButtonEntrarClick() {
    TUniMainModule& module = UniMainModule();
    TMainmForm& form = MainmForm();

    const std::string nome = Trim(EditNome_Usuario->Text());
    // No name chosen, or too many wrong passwords: refused before asking the database.
    // The attempt counts as in flight until its outcome is told below; any other end releases it.
    web::LoginAttempt tentativa = web::CheckLoginMayProceed(nome, *EditSenha_Usuario);
    // The lookup uses the trimmed name, so spaces around the chosen name do not matter.
    CDSTemp.Close();
    CDSTemp.CommandText = " SELECT * FROM USUARIO WHERE NOME_USUARIO = " + QuotedStr(nome);
    db::OpenData(CDSTemp);
    // An unknown name is not counted as a wrong password. Abort stops the click here, so no
    // session field is set.
    if (CDSTemp.IsEmpty()) {
        tentativa.Release();   // before the message box waits
        web::ShowMessage("Usuário não cadastrado");
        web::Abort();
    }

    // Both sides are trimmed, so "abc " stored matches "abc" typed. A mismatch counts against the
    // throttle and clears the password field for the next try.
    if (Trim(CDSTemp.FieldByName("SENHA_USUARIO").AsString()) != Trim(EditSenha_Usuario->Text)) {
        tentativa.Failed();
        web::ShowMessage("Senha do Usuario não Confere!");
        EditSenha_Usuario->Text.clear();
        web::Abort();
    }

    tentativa.Succeeded();
    web::MarkLoggedIn();   // a session in use by a user keeps its place at the session caps
    module.SisCliente_Padrao = CDSTemp.FieldByName("CLIENTE_PADRAO").AsInteger();
    module.SisCodigo_Usuario = CDSTemp.FieldByName("CODIGO_USUARIO").AsInteger();
    module.SisNome_Usuario = CDSTemp.FieldByName("NOME_USUARIO").AsString();
    module.SisPerfil_Usuario = CDSTemp.FieldByName("CODIGO_PERFIL").AsInteger();
    module.SisCaixa_Padrao = CDSTemp.FieldByName("CAIXA_PADRAO").AsInteger();
    // The company is fixed at 1, the same company whose prices the product list reads.
    module.SisCodigo_Empresa = 1;

    CDSTemp.Close();
    // Keyed by the user code just stored. Only the first row is read.
    CDSTemp.CommandText = " SELECT * FROM CONFIGVENDA WHERE CODIGO_USUARIO = " + std::to_string(module.SisCodigo_Usuario);
    db::OpenData(CDSTemp);
    if (!CDSTemp.IsEmpty()) {
        CDSTemp.First();
        module.ConfigVenda_TipoEstoquePadrao = CDSTemp.FieldByName("TIPOESTOQUE_PADRAO").AsInteger();
        module.ConfigVenda_ClientePadrao = CDSTemp.FieldByName("CLIENTE_PADRAO").AsInteger();
        module.ConfigVenda_Acs_ClientePadrao = CDSTemp.FieldByName("ACS_CLIENTEPADRAO").AsString();
        module.ConfigVenda_VendedorPadrao = CDSTemp.FieldByName("VENDEDOR_PADRAO").AsInteger();
        module.ConfigVenda_Acs_VendedorPadrao = CDSTemp.FieldByName("ACS_VENDEDORPADRAO").AsString();
        module.ConfigVenda_PercDesconto = CDSTemp.FieldByName("PERCDESCONTO_CONFIGVENDA").AsCurrency();
        module.ConfigVenda_MsgOrcamento = CDSTemp.FieldByName("MSGORCAMENTO_CONFIGVENDA").AsString();
        module.ConfigVenda_MsgPedido = CDSTemp.FieldByName("MSGPEDIDO_CONFIGVENDA").AsString();
        module.ConfigVenda_MsgCupom = CDSTemp.FieldByName("MSGCUPOM_CONFIGVENDA").AsString();
        module.ConfigVenda_CFOPPadrao = CDSTemp.FieldByName("CFOP_PADRAO").AsInteger();
        module.ConfigVenda_CFOPDevolucao = CDSTemp.FieldByName("CFOP_DEVOLUCAO").AsInteger();
        module.ConfigVenda_TransportadoraPadrao = CDSTemp.FieldByName("TRANSPORTADORA_PADRAO").AsInteger();
        module.ConfigVenda_TipoImpressaoNFCe = CDSTemp.FieldByName("TIPOIMPRESSAO_NFCE").AsString();
        module.ConfigVenda_TipoImpressaoCFe = CDSTemp.FieldByName("TIPOIMPRESSAO_CFE").AsString();
    } else {
        // A missing configuration only warns: login goes on, and the module's ConfigVenda fields
        // keep whatever they held before.
        web::ShowMessage("Configuração de Venda do Usuário não Cadastrado");
    }

    CDSTemp.Close();
    // The cashier comes from the user's CAIXA_PADRAO. If no row is found, SisImpressoraPDV_Caixa
    // stays unchanged and no message is shown.
    CDSTemp.CommandText = " SELECT * FROM CAIXA WHERE CODIGO_CAIXA = " + std::to_string(module.SisCaixa_Padrao);
    db::OpenData(CDSTemp);
    if (!CDSTemp.IsEmpty()) {
        CDSTemp.First();
        module.SisImpressoraPDV_Caixa = CDSTemp.FieldByName("IMPRESSORAPDV_CAIXA").AsString();
    }

    // The header caption is set before table selection appears, and the menu image stays hidden on
    // that screen.
    form.UnimLabelMesa->Caption = "Selecione a Mesa";
    form.ShowScreen(form.FrameSelecionaMesa);
    form.UnimImageMenu->Visible = false;
}

/*
 * Builds the login screen over the background picture and checks the chosen user's password
 * against the USUARIO table. CarregarUsuario fills the user select and the company-name label
 * through the module's CDSLogin and CDSTemp. UnimButtonEntrarClick reopens CDSLogin on the chosen
 * name and compares passwords inside a throttled login attempt. It then loads that user's sales
 * settings into the session module and shows the options screen. Both methods reuse the shared
 * datasets, so each one closes a dataset before setting its statement.
 */
#include "reports/UFrameLogin.h"

#include <string>

#include "common/funcoes.h"
#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/ServerModule.h"
#include "reports/UFrameOpcoes.h"
#include "platform/web/LoginThrottle.h"
#include "platform/web/Session.h"

namespace {

constexpr int DesignWidth = 381;

// Puts a control in the screen's single column: 21 from the left and 334 wide, which leaves 26 on
// the right of the 381-wide design. Anchored left and right, it stretches with the frame's width.
void Place(web::Control& control, int top, int height) {
    control.Left = 21;
    control.Top = top;
    control.Width = 334;
    control.Height = height;
    control.Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
}

// A white 24-high Segoe UI label, 32 high. A caption that is too long stays on one line and ends
// in an ellipsis instead of wrapping.
web::Label* WhiteLabel(web::Frame& frame, const char* name, const char* caption, int top, bool centred) {
    web::Label* label = frame.add<web::Label>(name);
    label->Caption = caption;
    if (centred) label->Alignment = web::TextAlign::Center;
    Place(*label, top, 32);
    label->Font = {.Name = "Segoe UI", .Height = 24, .Bold = false, .Color = "#fff"};
    label->Style = "white-space:nowrap;overflow:hidden;text-overflow:ellipsis";
    return label;
}

}  // namespace

TUniFrameLogin::TUniFrameLogin() {
    Width = DesignWidth;
    Height = 533;

    UniImage1 = add<web::Image>("UniImage1");
    UniImage1->Align = web::Align::Client;
    UniImage1->Stretch = true;
    UniImage1->LoadFromFile(ProgramPicture("fundo_login.jpg"));

    UnimLabel1 = WhiteLabel(*this, "UnimLabel1", "Bem Vindo ao ", 58, true);
    UnimLabel2 = WhiteLabel(*this, "UnimLabel2", "Caldrin Mobile", 91, true);
    UnimLabel3 = WhiteLabel(*this, "UnimLabel3", "Versão 10.21.8.2", 127, true);
    UnimLabelNomeEmpresa = WhiteLabel(*this, "UnimLabelNomeEmpresa", "Nome da Empresa", 167, true);

    UnimLabelUsuario = WhiteLabel(*this, "UnimLabelUsuario", "Usuário", 231, false);
    EditNome_Usuario = add<web::Select>("EditNome_Usuario");
    Place(*EditNome_Usuario, 260, 47);
    // The select and the password edit take their label's caption as their accessible name, so
    // each label is created before its control.
    EditNome_Usuario->AccessibleName = UnimLabelUsuario->Caption;

    UnimLabelSenha = WhiteLabel(*this, "UnimLabelSenha", "Senha", 306, false);
    EditSenha_Usuario = add<web::Edit>("EditSenha_Usuario");
    Place(*EditSenha_Usuario, 335, 47);
    EditSenha_Usuario->Password = true;
    EditSenha_Usuario->AccessibleName = UnimLabelSenha->Caption;

    UnimButtonEntrar = add<web::Button>("UnimButtonEntrar");
    Place(*UnimButtonEntrar, 388, 47);
    UnimButtonEntrar->Caption = "Entrar";
    UnimButtonEntrar->UI = "confirm";
    UnimButtonEntrar->Font = {.Name = "Segoe UI", .Height = 23, .Bold = false, .Color = ""};
    UnimButtonEntrar->OnClick = [this] { UnimButtonEntrarClick(); };
    EditSenha_Usuario->EnterButton = UnimButtonEntrar;
}

void TUniFrameLogin::CarregarUsuario() {
    TUniMainModule& module = UniMainModule();
    module.CDSLogin.Close();
    module.CDSLogin.CommandText = " SELECT * FROM USUARIO ORDER BY NOME_USUARIO ";
    OpenData(module.CDSLogin);
    // Cleared first, so a second load does not append every user again.
    EditNome_Usuario->Clear();
    for (module.CDSLogin.First(); !module.CDSLogin.Eof(); module.CDSLogin.Next())
        EditNome_Usuario->Items.push_back(module.CDSLogin.FieldByName("NOME_USUARIO").AsString());

    module.CDSTemp.Close();
    module.CDSTemp.CommandText = " SELECT * FROM EMPRESA WHERE CODIGO_EMPRESA = 1";
    OpenData(module.CDSTemp);
    module.CDSTemp.First();
    // When there is no company 1, the label becomes empty instead of keeping its design caption.
    UnimLabelNomeEmpresa->Caption = module.CDSTemp.IsEmpty() ? std::string()
                                                             : module.CDSTemp.FieldByName("FANTASIA_EMPRESA").AsString();
}

void TUniFrameLogin::UnimButtonEntrarClick() {
    TUniMainModule& module = UniMainModule();
    TMainmForm& form = MainmForm();
    // The chosen text is kept as shown for the session's user name and the caption. Only the
    // trimmed copy is used for the throttle and the lookup.
    const std::string chosen = EditNome_Usuario->Text();

    const std::string nome = Trim(chosen);
    // No name chosen, or too many wrong passwords: refused before asking the database.
    // The attempt counts as in flight until its outcome is told below; any other end releases it.
    web::LoginAttempt tentativa = web::CheckLoginMayProceed(nome, *EditSenha_Usuario);
    module.CDSLogin.Close();
    module.CDSLogin.CommandText = " SELECT * FROM USUARIO WHERE NOME_USUARIO = " + QuotedStr(nome);
    OpenData(module.CDSLogin);
    if (module.CDSLogin.IsEmpty()) {
        tentativa.Release();   // before the message box waits
        web::ShowMessage("Usuário não cadastrado");
        web::Abort();
    }
    module.CDSLogin.First();

    // Both sides are trimmed, so blanks around the stored or the typed password do not count. A
    // mismatch is recorded as a failed attempt and the typed password is cleared.
    if (Trim(module.CDSLogin.FieldByName("SENHA_USUARIO").AsString()) != Trim(EditSenha_Usuario->Text)) {
        tentativa.Failed();
        web::ShowMessage("Senha do Usuario não Confere!");
        EditSenha_Usuario->Text.clear();
        web::Abort();
    }
    tentativa.Succeeded();
    web::MarkLoggedIn();   // a session in use by a user keeps its place at the session caps

    // The sales settings are looked up by the user's code, and only their first row is read.
    const int codigoUsuario = module.CDSLogin.FieldByName("CODIGO_USUARIO").AsInteger();
    module.CDSTemp.Close();
    module.CDSTemp.CommandText = " SELECT * FROM CONFIGVENDA WHERE CODIGO_USUARIO = " + std::to_string(codigoUsuario);
    OpenData(module.CDSTemp);
    module.CDSTemp.First();

    module.SisNome_Usuario = chosen;
    // The company is always 1, the same company whose name CarregarUsuario shows.
    module.SisCodigo_Empresa = 1;
    // On a dataset without rows the reads give 0, as they do for a null column.
    module.SisCaixa_Padrao = module.CDSTemp.IsEmpty() ? 0 : module.CDSTemp.FieldByName("CAIXA_PADRAO").AsInteger();
    module.SisCodigo_Vendedor = module.CDSTemp.IsEmpty() ? 0 : module.CDSTemp.FieldByName("VENDEDOR_PADRAO").AsInteger();

    // The menu image and the user caption change only here, after the password has matched.
    form.ShowOpcoes();
    form.UnimImageMenu->Visible = true;
    form.UnimLabelUsuario->Caption = "Usuário: " + chosen;
}

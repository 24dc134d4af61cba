#pragma once
// The login screen: the company's trade name, the user list and the password; "Entrar" leads to the
// options screen.
#include "platform/web/Form.h"

class TUniFrameLogin : public web::Frame {
public:
    TUniFrameLogin();

    web::Image* UniImage1;
    web::Label* UnimLabel1;
    web::Label* UnimLabel2;
    web::Label* UnimLabel3;
    web::Label* UnimLabelNomeEmpresa;
    web::Label* UnimLabelUsuario;
    web::Select* EditNome_Usuario;
    web::Label* UnimLabelSenha;
    web::Edit* EditSenha_Usuario;
    web::Button* UnimButtonEntrar;

    // Fills the user select with every user's name, by name, and the caption with the company's trade name.
    void CarregarUsuario();
    void UnimButtonEntrarClick();
};

#pragma once
// The login screen: the waiter picks a name, types the password and taps "Entrar".
#include "platform/db/ClientDataSet.h"
#include "platform/web/Form.h"

class TUniFrameLogin : public web::Frame {
public:
    TUniFrameLogin();

    web::Image* imgFundo;
    web::Label* UnimLabel1;
    web::Label* UnimLabel2;
    web::Label* UnimLabel3;
    web::Label* UnimLabel5;
    web::Select* EditNome_Usuario;
    web::Label* UnimLabel4;
    web::Edit* EditSenha_Usuario;
    web::Button* UnimButtonEntrar;

    db::ClientDataSet CDSTemp;

    void UniFrameCreate();
    // Fills the user select with the names of every user, ordered by name.
    void CarregarUsuario();
    void UnimButtonEntrarClick();
};

#pragma once
// Product by code: the waiter types a product's code and confirms it; a product with a price for the
// company opens in item entry.
#include "platform/db/ClientDataSet.h"
#include "platform/web/Form.h"

class TUniFrameCodigoProduto : public web::Frame {
public:
    TUniFrameCodigoProduto();

    web::Image* imgFundo;
    web::Label* UnimLabel2;
    web::Edit* EditCodigo_Produto;     // cleared (and focused) by the screens that open this one
    web::Button* UnimBitBtnLimpar;
    web::Button* UnimBitBtnConfirmaMesa;

    db::ClientDataSet CDSTemp;

    void UniFrameCreate();
    // Empties the code field and puts the focus back in it.
    void UnimBitBtnLimparClick();
    // Looks the typed code up among the products priced for the company; found, item entry opens with
    // it, otherwise "Produto Não Encontrado" and the screen stays with the code as typed.
    void UnimBitBtnConfirmaMesaClick();
};

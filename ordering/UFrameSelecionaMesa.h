#pragma once
// Table selection: the waiter types the code of a table or tab and confirms it.
#include "platform/db/ClientDataSet.h"
#include "platform/web/Form.h"

class TUniFrameSelecionaMesa : public web::Frame {
public:
    TUniFrameSelecionaMesa();

    web::Image* imgFundo;
    web::Label* UnimLabel2;
    web::Edit* EditCodigo_Mesa;
    web::Button* UnimBitBtnLimpar;
    web::Button* UnimBitBtnConfirmaMesa;

    db::ClientDataSet CDSTemp;

    void UniFrameCreate();
    // The typed code, exactly as typed, becomes the session's table when MESA knows it: the working set is
    // loaded from the table's open order and the table options are shown.
    void UnimBitBtnConfirmaMesaClick();
    void UnimBitBtnLimparClick();
};

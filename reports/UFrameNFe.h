#pragma once
// The parameter screen of the issued NFe invoices: the period.
#include "platform/web/Form.h"

class TUniFrameNFe : public web::Frame {
public:
    TUniFrameNFe();

    web::Label* UnimLabelTitulo;

    web::Label* UnimLabelDataInicial;
    web::DatePicker* EditDataInicial;
    web::Label* UnimLabelDataFinal;
    web::DatePicker* EditDataFinal;
    web::Button* UnimBitBtnConsultarVendas;

    // Sets both dates to today.
    void UniFrameCreate();

    // "Consultar": the switch to the result screen, with its report as the load.
    void UnimBitBtnConsultarVendasClick();
};

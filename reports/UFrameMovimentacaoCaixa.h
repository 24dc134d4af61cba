#pragma once
// The parameter screen of the cash movements: cash desk and period.
#include "platform/web/Form.h"

class TUniFrameMovimentacaoCaixa : public web::Frame {
public:
    TUniFrameMovimentacaoCaixa();

    web::Label* UnimLabelTitulo;
    web::Label* UnimLabelCaixa;
    web::Select* EditCodigo_Caixa;
    web::Label* UnimLabelDataInicial;
    web::DatePicker* EditDataInicial;
    web::Label* UnimLabelDataFinal;
    web::DatePicker* EditDataFinal;
    web::Button* UnimBitBtnConsultarVendas;

    // Sets both dates to today.
    void UniFrameCreate();
    // Fills the cash-desk select and chooses the first desk; the load of every switch to this screen.
    void CarregarCaixa();
    // "Consultar": the switch to the result screen, with its report as the load.
    void UnimBitBtnConsultarVendasClick();
};

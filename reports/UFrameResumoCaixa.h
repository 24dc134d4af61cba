#pragma once
// The parameter screen of the cash summary per payment method: cash desk and period.
#include "platform/web/Form.h"
#include "reports/ReportScreens.h"

class TUniFrameResumoCaixa : public ParameterScreen {
public:
    TUniFrameResumoCaixa();

    web::Label* UnimLabelCaixa;
    web::Select* EditCodigo_Caixa;

    // Sets both dates to today.
    void UniFrameCreate();
    // Fills the cash-desk select and chooses the first desk; the load of every switch to this screen.
    void CarregarCaixa();
    // "Consultar": the switch to the result screen, with its report as the load.
    void UnimBitBtnConsultarVendasClick();
};

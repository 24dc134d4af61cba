#pragma once
// The parameter screen of the receivables: customer and due-date period.
#include "platform/web/Form.h"
#include "reports/ReportScreens.h"

class TUniFrameContasReceber : public ParameterScreen {
public:
    TUniFrameContasReceber();

    web::Label* UnimLabelCliente;
    web::Select* EditCodigo_Cliente;

    // Sets both dates to today and fills the customer select.
    void UniFrameCreate();
    // Fills the customer select ("--TODOS--" and every customer); called once, when the screen is built.
    void CarregarClientes();
    // "Consultar": the switch to the result screen, with its report as the load.
    void UnimBitBtnConsultarVendasClick();
};

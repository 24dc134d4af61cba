#pragma once
// The parameter screen of the sales report: customer and period.
#include "platform/web/Form.h"
#include "reports/ReportScreens.h"

class TUniFrameVendaPorPeriodo : public ParameterScreen {
public:
    TUniFrameVendaPorPeriodo();

    web::Image* UniImage1;   // the background picture
    web::Label* UnimLabelCliente;
    web::Select* EditCodigo_Cliente;

    // Sets both dates to today and fills the customer select.
    void UniFrameCreate();
    // Fills the customer select ("--TODOS--" and every customer); called once, when the screen is built.
    void CarregarClientes();
    // "Consultar": the switch to the result screen, with its report as the load.
    void UnimBitBtnConsultarVendasClick();
};

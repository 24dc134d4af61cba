#pragma once
// The parameter screen of the receivables: customer and due-date period.
#include "platform/web/Form.h"

class TUniFrameContasReceber : public web::Frame {
public:
    TUniFrameContasReceber();

    web::Label* UnimLabelTitulo;
    web::Label* UnimLabelCliente;
    web::Select* EditCodigo_Cliente;
    web::Label* UnimLabelDataInicial;
    web::DatePicker* EditDataInicial;
    web::Label* UnimLabelDataFinal;
    web::DatePicker* EditDataFinal;
    web::Button* UnimBitBtnConsultarVendas;

    // Sets both dates to today and fills the customer select.
    void UniFrameCreate();
    // Fills the customer select ("--TODOS--" and every customer); called once, when the screen is built.
    void CarregarClientes();
    // "Consultar": the switch to the result screen, with its report as the load.
    void UnimBitBtnConsultarVendasClick();
};

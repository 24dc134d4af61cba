#pragma once
// The result of the receivables: the instalments due in the period and their total.
#include "platform/web/Form.h"

class TUniFrameResultadoContasReceber : public web::Frame {
public:
    TUniFrameResultadoContasReceber();

    web::DataGrid* UnimDBGridContasReceber;          // shows CDSContasReceber (the data source DSContasReceber)
    web::Panel* UnimPanel3;
    web::Label* UnimLabel1;
    web::Label* UnimLabelTotal_Pedido;
    web::Button* UnimButtonGravarPedido;

    // Runs the report with the parameters of its parameter screen into the grid and the total.
    void ConsultaContasReceber();
    // "OK": back to the options screen.
    void UnimButtonGravarPedidoClick();
};

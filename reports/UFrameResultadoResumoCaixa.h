#pragma once
// The result of the cash summary: the desk's balance of the period per payment method.
#include "platform/web/Form.h"

class TUniFrameResultadoResumoCaixa : public web::Frame {
public:
    TUniFrameResultadoResumoCaixa();

    web::DataGrid* UnimDBGridVendaPorPeriodo;          // shows CDSResumoCaixa (the data source DSResumoCaixa)
    web::Panel* UnimPanel3;
    web::Label* UnimLabel1;
    web::Label* UnimLabelTotal_MovtoCaixa;
    web::Button* UnimButtonGravarPedido;

    // Runs the report with the parameters of its parameter screen into the grid and the total.
    void ConsultaResumoCaixa();
    // "OK": back to the options screen.
    void UnimButtonGravarPedidoClick();
};

#pragma once
// The result of the sales report: the orders of the period and their total.
#include "platform/web/Form.h"

class TUniFrameResultadoVendaPorPeriodo : public web::Frame {
public:
    TUniFrameResultadoVendaPorPeriodo();

    web::DataGrid* UnimDBGridVendaPorPeriodo;          // shows CDSVendaPorPeriodo (the data source DSVendaPorPeriodo)
    web::Panel* UnimPanel3;
    web::Label* UnimLabel1;
    web::Label* UnimLabelTotal_Pedido;
    web::Button* UnimButtonGravarPedido;

    // Runs the report with the parameters of its parameter screen into the grid and the total.
    void ConsultaVenda();
    // "OK": back to the options screen.
    void UnimButtonGravarPedidoClick();
};

#pragma once
// The result of the cash movements: the desk's entries of the period and their balance.
#include "platform/web/Form.h"

class TUniFrameResultadoMovimentacaoCaixa : public web::Frame {
public:
    TUniFrameResultadoMovimentacaoCaixa();

    web::DataGrid* UnimDBGridVendaPorPeriodo;          // shows CDSMovimentacaoCaixa (the data source DSMovimentacaoCaixa)
    web::Panel* UnimPanel3;
    web::Label* UnimLabel1;
    web::Label* UnimLabelTotal_MovtoCaixa;
    web::Button* UnimButtonGravarPedido;

    // Runs the report with the parameters of its parameter screen into the grid and the total.
    void ConsultaMovimentacaoCaixa();
    // "OK": back to the options screen.
    void UnimButtonGravarPedidoClick();
};

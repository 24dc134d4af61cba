#pragma once
// The result of the NFe report: the invoices issued in the period and their total.
#include "platform/web/Form.h"

class TUniFrameResultadoNFe : public web::Frame {
public:
    TUniFrameResultadoNFe();

    web::DataGrid* UnimDBGridListaNFe;          // shows CDSNFe (the data source DSListaNFe)
    web::Panel* UnimPanel3;
    web::Label* UnimLabel1;
    web::Label* UnimLabelTotalGeral_NFe;
    web::Button* UnimButtonGravarPedido;

    // Runs the report with the parameters of its parameter screen into the grid and the total.
    void ConsultaNFe();
    // "OK": back to the options screen.
    void UnimButtonGravarPedidoClick();
};

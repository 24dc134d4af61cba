#pragma once
// The result of the cash movements: the desk's entries of the period and their balance.
#include "platform/web/Form.h"
#include "reports/ReportScreens.h"

class TUniFrameResultadoMovimentacaoCaixa : public ResultScreen {
public:
    TUniFrameResultadoMovimentacaoCaixa();

    web::DataGrid* UnimDBGridVendaPorPeriodo;          // shows CDSMovimentacaoCaixa (the data source DSMovimentacaoCaixa)
    web::Label* UnimLabelTotal_MovtoCaixa;

    // Runs the report with the parameters of its parameter screen into the grid and the total.
    void ConsultaMovimentacaoCaixa();
};

#pragma once
// The result of the cash summary: the desk's balance of the period per payment method.
#include "platform/web/Form.h"
#include "reports/ReportScreens.h"

class TUniFrameResultadoResumoCaixa : public ResultScreen {
public:
    TUniFrameResultadoResumoCaixa();

    web::DataGrid* UnimDBGridVendaPorPeriodo;          // shows CDSResumoCaixa (the data source DSResumoCaixa)
    web::Label* UnimLabelTotal_MovtoCaixa;

    // Runs the report with the parameters of its parameter screen into the grid and the total.
    void ConsultaResumoCaixa();
};

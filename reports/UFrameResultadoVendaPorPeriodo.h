#pragma once
// The result of the sales report: the orders of the period and their total.
#include "platform/web/Form.h"
#include "reports/ReportScreens.h"

class TUniFrameResultadoVendaPorPeriodo : public ResultScreen {
public:
    TUniFrameResultadoVendaPorPeriodo();

    web::DataGrid* UnimDBGridVendaPorPeriodo;          // shows CDSVendaPorPeriodo (the data source DSVendaPorPeriodo)
    web::Label* UnimLabelTotal_Pedido;

    // Runs the report with the parameters of its parameter screen into the grid and the total.
    void ConsultaVenda();
};

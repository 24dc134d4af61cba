#pragma once
// The result of the receivables: the instalments due in the period and their total.
#include "platform/web/Form.h"
#include "reports/ReportScreens.h"

class TUniFrameResultadoContasReceber : public ResultScreen {
public:
    TUniFrameResultadoContasReceber();

    web::DataGrid* UnimDBGridContasReceber;          // shows CDSContasReceber (the data source DSContasReceber)
    web::Label* UnimLabelTotal_Pedido;

    // Runs the report with the parameters of its parameter screen into the grid and the total.
    void ConsultaContasReceber();
};

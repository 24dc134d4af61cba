#pragma once
// The result of the NFe report: the invoices issued in the period and their total.
#include "platform/web/Form.h"
#include "reports/ReportScreens.h"

class TUniFrameResultadoNFe : public ResultScreen {
public:
    TUniFrameResultadoNFe();

    web::DataGrid* UnimDBGridListaNFe;          // shows CDSNFe (the data source DSListaNFe)
    web::Label* UnimLabelTotalGeral_NFe;

    // Runs the report with the parameters of its parameter screen into the grid and the total.
    void ConsultaNFe();
};

#pragma once
// The parameter screen of the issued NFe invoices: the period.
#include "platform/web/Form.h"
#include "reports/ReportScreens.h"

class TUniFrameNFe : public ParameterScreen {
public:
    TUniFrameNFe();

    // Sets both dates to today.
    void UniFrameCreate();
    // "Consultar": the switch to the result screen, with its report as the load.
    void UnimBitBtnConsultarVendasClick();
};

/*
 * Builds the cash-summary parameter screen (title, cash-desk select and period) and sends
 * "Consultar" to the summary result screen, which reads the desk and dates back from here. The
 * dates are set to today at construction, and the desk list is left to CarregarCaixa.
 */
#include "reports/UFrameResumoCaixa.h"

#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/ServerModule.h"
#include "reports/UFrameResultadoResumoCaixa.h"

TUniFrameResumoCaixa::TUniFrameResumoCaixa() : ParameterScreen(ParameterLook{.salesLook = false}) {
    int top = AddTitleRow("-- RESUMO CAIXA --");
    top = AddSelectRow(top, "UnimLabelCaixa", "Caixa", "EditCodigo_Caixa", UnimLabelCaixa, EditCodigo_Caixa);
    AddPeriodRows(top, [this] { UnimBitBtnConsultarVendasClick(); });

    UniFrameCreate();
}

void TUniFrameResumoCaixa::UniFrameCreate() { SetPeriodToToday(); }

void TUniFrameResumoCaixa::CarregarCaixa() { LoadCashDeskSelect(*EditCodigo_Caixa); }

void TUniFrameResumoCaixa::UnimBitBtnConsultarVendasClick() {
    TMainmForm& form = MainmForm();
    form.Switch(form.FrameResultadoResumoCaixa, [&form] { form.FrameResultadoResumoCaixa->ConsultaResumoCaixa(); });
}

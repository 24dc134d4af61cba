/*
 * Builds the cash-movement parameter screen (title, cash-desk select and period) and hands
 * "Consultar" to the result screen, whose report then reads this screen's desk and dates back
 * through the main form. The dates are set to today at construction, but the desk list is left to
 * CarregarCaixa, which the constructor does not call.
 */
#include "reports/UFrameMovimentacaoCaixa.h"

#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/ServerModule.h"
#include "reports/UFrameResultadoMovimentacaoCaixa.h"

TUniFrameMovimentacaoCaixa::TUniFrameMovimentacaoCaixa() : ParameterScreen(ParameterLook{.salesLook = false}) {
    int top = AddTitleRow("-- MOVTO CAIXA --");
    // Each row helper takes the top of its row and returns the top of the next, so the rows stack
    // in the order they are added.
    top = AddSelectRow(top, "UnimLabelCaixa", "Caixa", "EditCodigo_Caixa", UnimLabelCaixa, EditCodigo_Caixa);
    AddPeriodRows(top, [this] { UnimBitBtnConsultarVendasClick(); });

    UniFrameCreate();
}

void TUniFrameMovimentacaoCaixa::UniFrameCreate() { SetPeriodToToday(); }

void TUniFrameMovimentacaoCaixa::CarregarCaixa() { LoadCashDeskSelect(*EditCodigo_Caixa); }

void TUniFrameMovimentacaoCaixa::UnimBitBtnConsultarVendasClick() {
    TMainmForm& form = MainmForm();
    form.Switch(form.FrameResultadoMovimentacaoCaixa, [&form] { form.FrameResultadoMovimentacaoCaixa->ConsultaMovimentacaoCaixa(); });
}

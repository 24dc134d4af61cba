/*
 * Builds the NFe parameter screen, a title and the period rows with no other filter, and sends
 * "Consultar" to the NFe result screen, which reads the dates back from here.
 */
#include "reports/UFrameNFe.h"

#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/ServerModule.h"
#include "reports/UFrameResultadoNFe.h"

TUniFrameNFe::TUniFrameNFe() : ParameterScreen(ParameterLook{.salesLook = false}) {
    AddPeriodRows(AddTitleRow("-- NFes --"), [this] { UnimBitBtnConsultarVendasClick(); });

    UniFrameCreate();
}

void TUniFrameNFe::UniFrameCreate() { SetPeriodToToday(); }

void TUniFrameNFe::UnimBitBtnConsultarVendasClick() {
    TMainmForm& form = MainmForm();
    form.Switch(form.FrameResultadoNFe, [&form] { form.FrameResultadoNFe->ConsultaNFe(); });
}

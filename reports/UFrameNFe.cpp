#include "reports/UFrameNFe.h"

#include "common/DateTime.h"
#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/ServerModule.h"
#include "reports/UFrameResultadoNFe.h"

TUniFrameNFe::TUniFrameNFe() {
    Width = 320;
    Height = 420;
    const ParameterLook look{.salesLook = false};
    int top = 12;
    UnimLabelTitulo = AddTitle(*this, "UnimLabelTitulo", "-- NFes --", top, look);
    top += 44;

    UnimLabelDataInicial = AddFieldLabel(*this, "UnimLabelDataInicial", "Data Inicial", top, look);
    EditDataInicial = AddDatePicker(*this, "EditDataInicial", *UnimLabelDataInicial, top + 26);
    top += 84;
    UnimLabelDataFinal = AddFieldLabel(*this, "UnimLabelDataFinal", "Data Final", top, look);
    EditDataFinal = AddDatePicker(*this, "EditDataFinal", *UnimLabelDataFinal, top + 26);
    top += 84;
    UnimBitBtnConsultarVendas = AddConsultar(*this, "UnimBitBtnConsultarVendas", top, look);
    UnimBitBtnConsultarVendas->OnClick = [this] { UnimBitBtnConsultarVendasClick(); };

    UniFrameCreate();
}

void TUniFrameNFe::UniFrameCreate() {
    EditDataInicial->SetDate(DateTime::Now());
    EditDataFinal->SetDate(DateTime::Now());
}


void TUniFrameNFe::UnimBitBtnConsultarVendasClick() {
    TMainmForm& form = MainmForm();
    form.Switch(form.FrameResultadoNFe, [&form] { form.FrameResultadoNFe->ConsultaNFe(); });
}

#include "reports/UFrameMovimentacaoCaixa.h"

#include "common/DateTime.h"
#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/ServerModule.h"
#include "reports/UFrameResultadoMovimentacaoCaixa.h"

TUniFrameMovimentacaoCaixa::TUniFrameMovimentacaoCaixa() {
    Width = 320;
    Height = 420;
    const ParameterLook look{.salesLook = false};
    int top = 12;
    UnimLabelTitulo = AddTitle(*this, "UnimLabelTitulo", "-- MOVTO CAIXA --", top, look);
    top += 44;
    UnimLabelCaixa = AddFieldLabel(*this, "UnimLabelCaixa", "Caixa", top, look);
    EditCodigo_Caixa = AddSelect(*this, "EditCodigo_Caixa", *UnimLabelCaixa, top + 26);
    top += 84;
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

void TUniFrameMovimentacaoCaixa::UniFrameCreate() {
    EditDataInicial->SetDate(DateTime::Now());
    EditDataFinal->SetDate(DateTime::Now());
}

void TUniFrameMovimentacaoCaixa::CarregarCaixa() { LoadCashDeskSelect(*EditCodigo_Caixa); }

void TUniFrameMovimentacaoCaixa::UnimBitBtnConsultarVendasClick() {
    TMainmForm& form = MainmForm();
    form.Switch(form.FrameResultadoMovimentacaoCaixa, [&form] { form.FrameResultadoMovimentacaoCaixa->ConsultaMovimentacaoCaixa(); });
}

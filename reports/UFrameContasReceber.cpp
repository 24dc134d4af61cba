#include "reports/UFrameContasReceber.h"

#include "common/DateTime.h"
#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/ServerModule.h"
#include "reports/UFrameResultadoContasReceber.h"

TUniFrameContasReceber::TUniFrameContasReceber() {
    Width = 320;
    Height = 420;
    const ParameterLook look{.salesLook = false};
    int top = 12;
    UnimLabelTitulo = AddTitle(*this, "UnimLabelTitulo", "-- Contas a Receber --", top, look);
    top += 44;
    UnimLabelCliente = AddFieldLabel(*this, "UnimLabelCliente", "Cliente", top, look);
    EditCodigo_Cliente = AddSelect(*this, "EditCodigo_Cliente", *UnimLabelCliente, top + 26);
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

void TUniFrameContasReceber::UniFrameCreate() {
    EditDataInicial->SetDate(DateTime::Now());
    EditDataFinal->SetDate(DateTime::Now());
    CarregarClientes();
}

void TUniFrameContasReceber::CarregarClientes() { LoadCustomerSelect(*EditCodigo_Cliente); }

void TUniFrameContasReceber::UnimBitBtnConsultarVendasClick() {
    TMainmForm& form = MainmForm();
    form.Switch(form.FrameResultadoContasReceber, [&form] { form.FrameResultadoContasReceber->ConsultaContasReceber(); });
}

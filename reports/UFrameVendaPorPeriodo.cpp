#include "reports/UFrameVendaPorPeriodo.h"

#include "common/DateTime.h"
#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/ServerModule.h"
#include "reports/UFrameResultadoVendaPorPeriodo.h"

TUniFrameVendaPorPeriodo::TUniFrameVendaPorPeriodo() {
    Width = 320;
    Height = 420;
    const ParameterLook look{.salesLook = true};
    UniImage1 = add<web::Image>("UniImage1");
    UniImage1->Align = web::Align::Client;
    UniImage1->Stretch = true;
    UniImage1->LoadFromFile(ProgramPicture("fundo_vendas.jpg"));
    int top = 12;
    UnimLabelTitulo = AddTitle(*this, "UnimLabelTitulo", "-- VENDAS --", top, look);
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

void TUniFrameVendaPorPeriodo::UniFrameCreate() {
    EditDataInicial->SetDate(DateTime::Now());
    EditDataFinal->SetDate(DateTime::Now());
    CarregarClientes();
}

void TUniFrameVendaPorPeriodo::CarregarClientes() { LoadCustomerSelect(*EditCodigo_Cliente); }

void TUniFrameVendaPorPeriodo::UnimBitBtnConsultarVendasClick() {
    TMainmForm& form = MainmForm();
    form.Switch(form.FrameResultadoVendaPorPeriodo, [&form] { form.FrameResultadoVendaPorPeriodo->ConsultaVenda(); });
}

/*
 * Builds the sales parameter screen in the sales look over a stretched background picture, with a
 * title, customer select and period. It sends "Consultar" to the sales result screen, which reads
 * the customer and dates back from here.
 */
#include "reports/UFrameVendaPorPeriodo.h"

#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/ServerModule.h"
#include "reports/UFrameResultadoVendaPorPeriodo.h"

TUniFrameVendaPorPeriodo::TUniFrameVendaPorPeriodo() : ParameterScreen(ParameterLook{.salesLook = true}) {
    UniImage1 = add<web::Image>("UniImage1");
    UniImage1->Align = web::Align::Client;
    UniImage1->Stretch = true;
    UniImage1->LoadFromFile(ProgramPicture("fundo_vendas.jpg"));
    int top = AddTitleRow("-- VENDAS --");
    top = AddSelectRow(top, "UnimLabelCliente", "Cliente", "EditCodigo_Cliente", UnimLabelCliente, EditCodigo_Cliente);
    AddPeriodRows(top, [this] { UnimBitBtnConsultarVendasClick(); });

    // Unlike the cash-desk screens, creation also fills the customer select, so the list is the
    // one current when the screen was built.
    UniFrameCreate();
}

void TUniFrameVendaPorPeriodo::UniFrameCreate() {
    SetPeriodToToday();
    CarregarClientes();
}

void TUniFrameVendaPorPeriodo::CarregarClientes() { LoadCustomerSelect(*EditCodigo_Cliente); }

void TUniFrameVendaPorPeriodo::UnimBitBtnConsultarVendasClick() {
    TMainmForm& form = MainmForm();
    form.Switch(form.FrameResultadoVendaPorPeriodo, [&form] { form.FrameResultadoVendaPorPeriodo->ConsultaVenda(); });
}

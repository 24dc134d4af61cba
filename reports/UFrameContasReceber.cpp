/*
 * Builds the receivables parameter screen: a title, the customer select under its label, and the
 * period rows. It then sets both dates to today and fills the select. "Consultar" switches to the
 * receivables result screen, and the switch runs that screen's ConsultaContasReceber as its load.
 */
#include "reports/UFrameContasReceber.h"

#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/ServerModule.h"
#include "reports/UFrameResultadoContasReceber.h"

TUniFrameContasReceber::TUniFrameContasReceber() : ParameterScreen(ParameterLook{.salesLook = false}) {
    int top = AddTitleRow("-- Contas a Receber --");
    top = AddSelectRow(top, "UnimLabelCliente", "Cliente", "EditCodigo_Cliente", UnimLabelCliente, EditCodigo_Cliente);
    AddPeriodRows(top, [this] { UnimBitBtnConsultarVendasClick(); });

    // Runs last because it fills EditCodigo_Cliente, which AddSelectRow has only just created and
    // assigned through its reference parameters.
    UniFrameCreate();
}

void TUniFrameContasReceber::UniFrameCreate() {
    SetPeriodToToday();
    CarregarClientes();
}

void TUniFrameContasReceber::CarregarClientes() { LoadCustomerSelect(*EditCodigo_Cliente); }

void TUniFrameContasReceber::UnimBitBtnConsultarVendasClick() {
    TMainmForm& form = MainmForm();
    form.Switch(form.FrameResultadoContasReceber, [&form] { form.FrameResultadoContasReceber->ConsultaContasReceber(); });
}

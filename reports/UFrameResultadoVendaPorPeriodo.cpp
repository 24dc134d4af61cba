/*
 * Lists the orders dated in the period chosen on the sales parameter screen, optionally for one
 * customer, with the sum of their values as the total. Unlike the other result screens here, it
 * sets a grey background and passes true both to AddResultRows and, as trimTexts, to RunReport.
 */
#include "reports/UFrameResultadoVendaPorPeriodo.h"

#include "common/funcoes.h"
#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/ServerModule.h"
#include "reports/UFrameVendaPorPeriodo.h"

TUniFrameResultadoVendaPorPeriodo::TUniFrameResultadoVendaPorPeriodo() {
    Color = "#A0A0A0";   // the system's button-shadow grey (the CSS keyword renders almost white)
    AddResultRows("UnimDBGridVendaPorPeriodo", "Total das Vendas:", "UnimLabelTotal_Pedido", UnimDBGridVendaPorPeriodo,
                  UnimLabelTotal_Pedido, true);
    UnimDBGridVendaPorPeriodo->AccessibleName = "Vendas por Período";
}

void TUniFrameResultadoVendaPorPeriodo::ConsultaVenda() {
    const TUniFrameVendaPorPeriodo& parametros = *MainmForm().FrameVendaPorPeriodo;
    // The customer filter follows the period condition, which completes the BETWEEN on the order
    // date; the company is fixed at 1.
    const std::string sql =
        "SELECT A.codigo_pedido, A.CODIGO_CLIENTE, A.NOME_CLIENTE,  A.data_pedido, A.valor_pedido FROM pedido A "
        " WHERE A.CODIGO_EMPRESA = 1  AND A.DATA_PEDIDO BETWEEN " +
        PeriodCondition(*parametros.EditDataInicial, *parametros.EditDataFinal) +
        CustomerFilter(*parametros.EditCodigo_Cliente);
    RunReport(UniMainModule().CDSVendaPorPeriodo, sql, *UnimDBGridVendaPorPeriodo, *UnimLabelTotal_Pedido,
              [](db::DataSet& ds) { return ds.FieldByName("VALOR_PEDIDO").AsCurrency(); }, /*trimTexts*/ true);
}

/*
 * Lists one cash desk's entries in the period chosen on the cash-movement parameter screen and
 * totals them as a balance. Desk and dates are read from that screen through the main form when
 * the query runs, so its values as last set decide the report.
 */
#include "reports/UFrameResultadoMovimentacaoCaixa.h"

#include "common/funcoes.h"
#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/UFrameMovimentacaoCaixa.h"

TUniFrameResultadoMovimentacaoCaixa::TUniFrameResultadoMovimentacaoCaixa() {
    AddResultRows("UnimDBGridVendaPorPeriodo", "Total do Caixa:", "UnimLabelTotal_MovtoCaixa", UnimDBGridVendaPorPeriodo,
                  UnimLabelTotal_MovtoCaixa);
    UnimDBGridVendaPorPeriodo->AccessibleName = "Movimento de Caixa";
}

void TUniFrameResultadoMovimentacaoCaixa::ConsultaMovimentacaoCaixa() {
    const TUniFrameMovimentacaoCaixa& parametros = *MainmForm().FrameMovimentacaoCaixa;
    // The desk code is placed into the SQL text after "CODIGO_CAIXA =".
    const std::string caixa = CashDeskCode(*parametros.EditCodigo_Caixa);
    const std::string sql =
        "SELECT A.DATALANCTO_MOVTOCAIXA, A.NUMLANCTO_MOVTOCAIXA, A.HISTORICO_MOVTOCAIXA, A.TIPO_MOVTOCAIXA, "
        "A.VALOR_MOVTOCAIXA FROM MOVTOCAIXA A  WHERE A.CODIGO_EMPRESA = 1  AND A.CODIGO_CAIXA =  " +
        caixa + "  AND A.DATALANCTO_MOVTOCAIXA BETWEEN " +
        PeriodCondition(*parametros.EditDataInicial, *parametros.EditDataFinal);
    // The balance: credits ("C") add, debits ("D") subtract, any other kind is listed and not counted.
    RunReport(UniMainModule().CDSMovimentacaoCaixa, sql, *UnimDBGridVendaPorPeriodo, *UnimLabelTotal_MovtoCaixa,
              [](db::DataSet& ds) {
                  const std::string tipo = ds.FieldByName("TIPO_MOVTOCAIXA").AsString();
                  const Currency valor = ds.FieldByName("VALOR_MOVTOCAIXA").AsCurrency();
                  // For entries C 100, D 30 and X 5 the total is 100 − 30 + 0 = 70.
                  return tipo == "C" ? valor : tipo == "D" ? -valor : Currency();
              });
}

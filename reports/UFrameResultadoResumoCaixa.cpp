/*
 * Gives one row per payment method with the chosen desk's credits minus debits in the chosen
 * period, plus the sum of those rows as the total. Desk and dates come from the cash-summary
 * parameter screen; each is turned into SQL text once and reused in both subqueries.
 */
#include "reports/UFrameResultadoResumoCaixa.h"

#include "common/funcoes.h"
#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/UFrameResumoCaixa.h"

TUniFrameResultadoResumoCaixa::TUniFrameResultadoResumoCaixa() {
    AddResultRows("UnimDBGridVendaPorPeriodo", "Total do Caixa:", "UnimLabelTotal_MovtoCaixa", UnimDBGridVendaPorPeriodo,
                  UnimLabelTotal_MovtoCaixa);
    UnimDBGridVendaPorPeriodo->AccessibleName = "Resumo de Caixa";
}

void TUniFrameResultadoResumoCaixa::ConsultaResumoCaixa() {
    const TUniFrameResumoCaixa& parametros = *MainmForm().FrameResumoCaixa;
    const std::string caixa = CashDeskCode(*parametros.EditCodigo_Caixa);
    const std::string periodo = PeriodCondition(*parametros.EditDataInicial, *parametros.EditDataFinal);
    // Each COALESCE turns an empty SUM into 0, so a method with no entries still appears, with 0.
    // For example, credits of 200 and 50 against a debit of 30 give 250 − 30 = 220.
    const std::string sql =
        "SELECT A.CODIGO_FORMAPAGAMENTO, A.DESCR_FORMAPAGAMENTO,   ( COALESCE((SELECT SUM(B.VALOR_MOVTOCAIXA) "
        "FROM MOVTOCAIXA B  WHERE B.CODIGO_EMPRESA= 1  AND B.CODIGO_CAIXA = " + caixa +
        " AND B.TIPO_MOVTOCAIXA = " + QuotedStr("C") +
        " AND B.CODIGO_FORMAPAGAMENTO = A.CODIGO_FORMAPAGAMENTO "
        " AND B.DATALANCTO_MOVTOCAIXA BETWEEN " + periodo +
        "),0) - "
        " COALESCE((SELECT SUM(B.VALOR_MOVTOCAIXA) FROM MOVTOCAIXA B "
        " WHERE B.CODIGO_EMPRESA= 1 "
        " AND B.CODIGO_CAIXA = " + caixa +
        " AND B.TIPO_MOVTOCAIXA = " + QuotedStr("D") +
        " AND B.CODIGO_FORMAPAGAMENTO = A.CODIGO_FORMAPAGAMENTO "
        " AND B.DATALANCTO_MOVTOCAIXA BETWEEN " + periodo +
        "),0) ) AS TOTAL_FORMAPAGAMENTO "
        " FROM FORMAPAGAMENTO A ";
    RunReport(UniMainModule().CDSResumoCaixa, sql, *UnimDBGridVendaPorPeriodo, *UnimLabelTotal_MovtoCaixa,
              [](db::DataSet& ds) { return ds.FieldByName("TOTAL_FORMAPAGAMENTO").AsCurrency(); });
}

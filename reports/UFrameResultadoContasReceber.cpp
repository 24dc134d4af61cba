/*
 * Shows the receivables due in the period chosen on the receivables parameter screen, optionally
 * for one customer, with the sum of their values as the total. The grid and total label are built
 * once, and RunReport fills them on each query.
 */
#include "reports/UFrameResultadoContasReceber.h"

#include "common/funcoes.h"
#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/UFrameContasReceber.h"

TUniFrameResultadoContasReceber::TUniFrameResultadoContasReceber() {
    AddResultRows("UnimDBGridContasReceber", "Total das Vendas:", "UnimLabelTotal_Pedido", UnimDBGridContasReceber,
                  UnimLabelTotal_Pedido);
    UnimDBGridContasReceber->AccessibleName = "Contas a Receber";
}

void TUniFrameResultadoContasReceber::ConsultaContasReceber() {
    const TUniFrameContasReceber& parametros = *MainmForm().FrameContasReceber;
    // The fixed text ends at BETWEEN, so the period condition must supply both bounds, with the
    // customer filter after it; the company is fixed at 1.
    const std::string sql =
        "SELECT A.CODIGO_DUPLICATA, A.NOME_CLIENTE, A.VENCIMENTO_DUPLICATA, A.VALOR_DUPLICATA FROM DUPLICATA A "
        " WHERE A.CODIGO_EMPRESA = 1  AND A.VENCIMENTO_DUPLICATA BETWEEN " +
        PeriodCondition(*parametros.EditDataInicial, *parametros.EditDataFinal) +
        CustomerFilter(*parametros.EditCodigo_Cliente);
    RunReport(UniMainModule().CDSContasReceber, sql, *UnimDBGridContasReceber, *UnimLabelTotal_Pedido,
              [](db::DataSet& ds) { return ds.FieldByName("VALOR_DUPLICATA").AsCurrency(); });
}

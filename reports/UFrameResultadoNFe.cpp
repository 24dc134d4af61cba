/*
 * Lists the NFe invoices issued in the period chosen on the NFe parameter screen and sums their
 * total_nfe as the total. Only the dates are read back from that screen.
 */
#include "reports/UFrameResultadoNFe.h"

#include "common/funcoes.h"
#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/UFrameNFe.h"

TUniFrameResultadoNFe::TUniFrameResultadoNFe() {
    AddResultRows("UnimDBGridListaNFe", "Total das NFes:", "UnimLabelTotalGeral_NFe", UnimDBGridListaNFe,
                  UnimLabelTotalGeral_NFe);
    UnimDBGridListaNFe->AccessibleName = "NFes";
}

void TUniFrameResultadoNFe::ConsultaNFe() {
    const TUniFrameNFe& parametros = *MainmForm().FrameNFe;
    // The company is fixed at 1, and the period condition completes the BETWEEN on the emission
    // date.
    const std::string sql =
        "SELECT A.numero_nfe, A.NOME_CLIENTE, A.CNPJCPF_CLIENTE, A.total_nfe  FROM NFE A "
        " WHERE A.CODIGO_EMPRESA= 1  AND A.EMISSAO_NFE BETWEEN " +
        PeriodCondition(*parametros.EditDataInicial, *parametros.EditDataFinal);
    RunReport(UniMainModule().CDSNFe, sql, *UnimDBGridListaNFe, *UnimLabelTotalGeral_NFe,
              [](db::DataSet& ds) { return ds.FieldByName("total_nfe").AsCurrency(); });
}

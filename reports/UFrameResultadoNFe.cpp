#include "reports/UFrameResultadoNFe.h"

#include "common/funcoes.h"
#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/ReportScreens.h"
#include "reports/UFrameNFe.h"

TUniFrameResultadoNFe::TUniFrameResultadoNFe() {
    Width = 320;
    Height = 420;
    const ResultControls c = AddResultControls(*this, "UnimDBGridListaNFe", "Total das NFes:", "UnimLabelTotalGeral_NFe");
    UnimDBGridListaNFe = c.grid;
    UnimPanel3 = c.panel;
    UnimLabel1 = c.caption;
    UnimLabelTotalGeral_NFe = c.total;
    UnimButtonGravarPedido = c.ok;
    UnimButtonGravarPedido->OnClick = [this] { UnimButtonGravarPedidoClick(); };
}

void TUniFrameResultadoNFe::ConsultaNFe() {
    const TUniFrameNFe& parametros = *MainmForm().FrameNFe;
    const std::string sql =
        "SELECT A.numero_nfe, A.NOME_CLIENTE, A.CNPJCPF_CLIENTE, A.total_nfe  FROM NFE A "
        " WHERE A.CODIGO_EMPRESA= 1  AND A.EMISSAO_NFE BETWEEN " +
        PeriodCondition(*parametros.EditDataInicial, *parametros.EditDataFinal);
    RunReport(UniMainModule().CDSNFe, sql, *UnimDBGridListaNFe, *UnimLabelTotalGeral_NFe,
              [](db::DataSet& ds) { return ds.FieldByName("total_nfe").AsCurrency(); });
}

void TUniFrameResultadoNFe::UnimButtonGravarPedidoClick() { MainmForm().ShowOpcoes(); }

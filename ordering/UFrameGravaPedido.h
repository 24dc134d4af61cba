#pragma once
// The order frame: created hidden with the other screens of the session and never shown. It holds the
// datasets and layouts of the production tickets and of the bill, and prints them.
// (The order working set and the recording join this frame as they are built.)
#include <string>

#include "ordering/MainModule.h"
#include "ordering/UFrameGravaPedidoRecordSet.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/MemTable.h"
#include "platform/report/Report.h"
#include "platform/web/Form.h"

class TUniFrameGravaPedido : public web::Frame {
private:
    TUniMainModule& module_;   // first: the datasets below run on its connection

public:
    TUniFrameGravaPedido();    // for the session on whose behalf the calling thread runs
    explicit TUniFrameGravaPedido(TUniMainModule& module);

    // Production tickets.
    db::ClientDataSet CDSListaCozinha;              // the order's waiting items whose product has a printer
    db::ClientDataSet CDSImprimePedido;             // the ticket header's rows (per item: the one item)
    db::ClientDataSet CDSImprimeProducao;           // one row per production printer of the order
    db::ClientDataSet CDSImprimeProdutosMesa;       // the waiting items of one printer, one row per option
    db::ClientDataSet CDSGravaPedidoProdutoImp;     // the stored item being marked as printed
    db::ClientDataSet CDSImprimePedido_ProdutoDet;  // the options of the item of a per-item ticket
    db::MemTable CDSSenhaPDV;                       // LINHA1_SENHA, LINHA2_SENHA: made anew for each ticket

    // The bill.
    db::ClientDataSet CDSEmpresaNFCE;               // the company with its city and state
    db::ClientDataSet CDSImprimeNFCE;               // one row per item and option, by product code
    db::ClientDataSet CDSImprimePedido_Acrescimo;   // the order's surcharges above 0
    db::MemTable CDSDadosNFCE;                      // CODIGO_MESA; the main form creates it open and empty

    // The datasets under the names the layouts read them by.
    TDBRecordSet frxDBDatasetPedido{CDSImprimePedido};
    TDBRecordSet frxDBDatasetSenhaPDV{CDSSenhaPDV};
    TDBRecordSet frxDBDatasetImprimeProdutosMesa{CDSImprimeProdutosMesa};
    TDBRecordSet frxDBDatasetImprimePedido_ProdutoDet{CDSImprimePedido_ProdutoDet};
    TDBRecordSet frxDBDatasetEmpresaNFCE{CDSEmpresaNFCE};
    TDBRecordSet frxDBDatasetImprimeNFCe{CDSImprimeNFCE};
    TDBRecordSet frxDBDatasetImprimePedido_Acrescimo{CDSImprimePedido_Acrescimo};
    TDBRecordSet frxDBDatasetDadosNFCE{CDSDadosNFCE};

    // The layouts; each keeps its printer name for the whole session ("Default" at the start).
    report::Report frxReportPedidoMesa;      // one ticket per production printer
    report::Report frxReportPedidoProduto;   // one ticket per item
    report::Report frxReportEspelhoConta;    // the bill

    // Prints the order's items that wait for production ("S") on their products' printers and marks each
    // ticket's items printed ("N") once the spooler has taken that ticket. A ticket that the spooler does not
    // take raises report::PrintError: its items and those of the later tickets stay "S".
    void ImprimePedidoNaProducao(const std::string& CodigoPedidoProducao);

    // Prints the order's bill on the printer of the session's cash desk. Without one, shows
    // "Sem Impressora Padrao do Caixa" and stops silently.
    void ImprimirEspelhoConta(const std::string& CodigoPedidoEspelho);

private:
    // The three layouts as they are drawn (UFrameGravaPedidoLayouts.cpp).
    report::Layout LayoutPedidoMesa();
    report::Layout LayoutPedidoProduto();
    report::Layout LayoutEspelhoConta();

    void MontaSenha(int senha);
    void RegraImpressora(report::Report& report, const std::string& caminho);
    void MarcaImpresso(const std::string& empresa, const std::string& pedido, int item);
    void Imprime(report::Report& report, const std::string& titulo);
};

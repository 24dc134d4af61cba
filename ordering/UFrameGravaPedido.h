#pragma once
// The order frame: created hidden with the other screens of the session and never shown. It holds the
// session's order working set (the table's items in memory and their options), records it in the
// database, and prints the production tickets and the bill.
//
// What the other screens do with it:
//   - table selection: empties CDSProduto_Grid and CDSDetalhesProduto, sets SisCodigo_Mesa, SisID_Mesa and
//     SisCodigo_Pedido := 0, then calls CarregarPedidoMesa();
//   - item entry: appends one row to CDSProduto_Grid with Item = RecordCount() + 1 (never removes a row),
//     appends the item's options to CDSDetalhesProduto under that ITEM, then calls Totalizar();
//   - the consumption list reads CDSProduto_Grid (after Totalizar(), which refreshes Total_Pedido);
//   - "Enviar" / menu 4: Totalizar(); GravarPedido("A"); then its success message and screen change;
//     "Fechar Conta" / menu 6: shows table selection, then GravarPedido("X"), then its success message.
#include <string>
#include <utility>
#include <vector>

#include "common/Currency.h"
#include "common/DateTime.h"
#include "ordering/MainModule.h"
#include "ordering/UFrameGravaPedidoRecordSet.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/MemTable.h"
#include "platform/db/NumberReservation.h"
#include "platform/report/PrintJournal.h"
#include "platform/report/Report.h"
#include "platform/web/Form.h"

class TUniFrameGravaPedido : public web::Frame {
private:
    TUniMainModule& module_;   // first: the datasets below run on its connection

public:
    TUniFrameGravaPedido();    // for the session on whose behalf the calling thread runs
    explicit TUniFrameGravaPedido(TUniMainModule& module);

    // The order working set. Both tables exist from the frame's creation, open and empty.
    // CDSProduto_Grid: one row per item, in entry order; Item is the row's position counted from 1.
    //   Item, Codigo_Produto, Referencia_Produto(20), Nome_Produto(60), Qtdade_Produto (double),
    //   Valor_Unitario, Valor_Desconto, Unidade_Produto(3), ValorTotal_Item, Codigo_TipoTributacao,
    //   PERCTRIBUT_PRODUTO (double), ValorCusto_Produto, ValorCusto_Total, ID_TAMANHO, ID_COR, Obs_Produto,
    //   CODIGO_IMPRESSORA, CODIGO_VENDEDOR, HORA_PEDIDOPRODUTO(15), OBS_PEDIDOPRODUTO (text blob),
    //   IMPRIME_PEDIDOPRODUTO(1): "S" still to print in production, "N" printed, empty never printed.
    db::MemTable CDSProduto_Grid;
    // CDSDetalhesProduto: the options chosen for the items, keyed by ITEM (the item's Item) and product.
    //   CODIGO_DETALHE, DESCRICAO_DETALHE(60), VALOR_DETALHE, SELECIONADO_DETALHE(1), TIPO_DETALHE(1),
    //   ITEM, CODIGO_PRODUTO.
    db::MemTable CDSDetalhesProduto;
    // The order's total as Totalizar() last computed it.
    Currency Total_Pedido;

    // The frame's display (the frame is never shown): one line per item and the total.
    web::List* UnimListProdutos;
    web::Panel* UnimContainerPanel1;
    web::Label* UnimLabel1;               // "Total :"
    web::Label* UnimLabelTotal_Pedido;

    // Loads the stored order of the session's current table (SisID_Mesa): sets SisCodigo_Pedido,
    // SisSituacao_Mesa, SisQuantidadePessoas_Mesa and, when the order names one, SisCodigo_Cliente; fills
    // CDSProduto_Grid with the stored items by item number and CDSDetalhesProduto with their stored options
    // under the Item numbers given here. Leaves CDSProduto_Grid on its last row.
    void CarregarPedidoMesa();
    // Recomputes Total_Pedido from CDSProduto_Grid and refills the list and the total label.
    void Totalizar();
    // Whether the working set holds items entered since the load or the last recording, which no
    // recording has stored yet.
    bool TemItensNaoEnviados() const;

    // Records the working order of the session's current table. Situacao "A" sends it (then prints its
    // waiting items on the production printers), "X" closes the account (then prints the bill with the
    // table's code as typed). Returns only when the order was committed, printed and the working set emptied
    // (both tables empty, SisCodigo_Mesa empty, SisCodigo_Pedido 0); every other end raises, so that the
    // caller shows no success message and changes no screen:
    //   - web::EAbort, silently: an item, option or table row that could not be written (rolled back), or
    //     after the bill's own message "Sem Impressora Padrao do Caixa" (the order stays recorded);
    //   - an error whose text the framework shows: "Erro: ..." (the order's head), "Erro na Execução do SQL
    //     ## " (a statement), the database's or the printing's own text, or, with nothing written, that the
    //     session has no table or its table's row is gone.
    // A failure before the commit leaves nothing written; any failure leaves the working set, SisCodigo_Mesa
    // and SisCodigo_Pedido as they were (SisCodigo_Pedido may hold the number taken for a new order), so the
    // waiter can send again; an item whose ticket came out is never printed again.
    // The caller runs Totalizar() first, lets whatever GravarPedido raises pass (never catching it, least of
    // all web::SessionEnded), and shows its success message ("Pedido Enviado com Sucesso!", "Conta Fechada
    // com Sucesso!") only after a normal return.
    void GravarPedido(const std::string& Situacao);
    // SELECT COALESCE(MAX(CampoRetorno),0)+1 AS Novo FROM Tabela [WHERE ClausulaWhere], on the session's
    // connection; errors pass unchanged.
    int NovoCodigo(const std::string& Tabela, const std::string& ClausulaWhere, const std::string& CampoRetorno);
    // Runs one statement; any error becomes db::Error "Erro na Execução do SQL ## " (keeping the database's
    // error code, so that a conflict can be told apart). Returns true.
    bool ExecutaSQL(const std::string& VSSql);

    // Look-ups and writes of the load and of the recording.
    db::ClientDataSet CDSTemp;
    db::ClientDataSet CDSCarregaPedido;
    db::ClientDataSet CDSCarregaDetalhes;
    db::ClientDataSet CDSGravaPedido;
    db::ClientDataSet CDSGravaPedido_Produto;
    db::ClientDataSet CDSGravaPedido_ProdutoDet;
    db::ClientDataSet CDSSenha;
    db::ClientDataSet CDSGravaMesa;
    db::ClientDataSet CDSExecuta;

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

    // Prints the order's items that wait for production ("S") on their products' printers, one ticket per
    // printer or per item, and marks each ticket's items printed ("N") once the spooler has taken that ticket
    // and, on a queue that drops the jobs its printer fails, has not lost it within a short wait. A ticket that
    // the spooler does not take raises report::PrintError: its items and those of the later tickets stay "S";
    // a ticket lost raises it too, after the other tickets' items are marked, and its own items stay "S".
    // The printing of one order runs in one transaction that holds the order's head, so that two sessions
    // (or processes) printing the same order take turns and no item is printed twice; the marks of the
    // tickets that the spooler took are committed also when a later ticket fails.
    // Before its tickets are handed over they go into the session module's print journal (when it has one),
    // until their marks are committed. A ticket that an earlier sending of the order handed over and did not
    // settle (a crash, a kill, a lost connection) is asked of the spooler first: the items that it carried and
    // that still wait are marked without a new ticket where the spooler has it, and printed where it has not.
    // Every other waiting item prints, whatever it looks like.
    void ImprimePedidoNaProducao(const std::string& CodigoPedidoProducao);
    // After the last production printing: for each printer whose queue keeps its tickets without printing
    // them for now (paused, or holding its jobs), one line that says so; empty when none does. The tickets
    // stay with the spooler and their items are marked printed.
    const std::string& AvisoDaProducao() const { return avisoProducao_; }

    // Prints the order's bill on the printer of the session's cash desk. Without one, shows
    // "Sem Impressora Padrao do Caixa" and stops silently.
    void ImprimirEspelhoConta(const std::string& CodigoPedidoEspelho);

private:
    // Which stored items of which order the working set's first rows are: row r (from 0) is stored item
    // itensGravados_[r] of order pedidoGravado_; later rows are new. Set by the load and by each commit.
    int pedidoGravado_ = 0;
    std::vector<int> itensGravados_;
    // The number held for an order that no commit has stored yet (SisCodigo_Pedido while novoPedido_).
    db::NumberReservation reservaPedido_;
    bool novoPedido_ = false;

    void EsquecePedido();

    // One item of the order as a recording writes it: a row of the working set (linha, from 1) or a stored
    // item kept as it is (linha 0); gravado is the stored item it stands for (0: none).
    struct Entrada {
        int linha = 0;
        int gravado = 0;
        int indiceGravado = -1;      // its row in CDSCarregaPedido
        int produto = 0;
        std::string marcaGravada;    // the stored item's production mark
    };
    void GravaPedidoNoBanco(const std::string& Situacao);
    std::vector<Entrada> Planeja(int pedido);
    void NovaCabeca(const std::string& Situacao, Currency total, const DateTime& agora, const std::string& hora);
    void AplicaCabeca(bool nova);
    // Returns the counter's turn when it wrote the day's ticket (held until the commit has ended).
    db::RowTurn GravaSenha(const std::vector<Entrada>& entradas, const DateTime& agora);
    void GravaItens(const std::vector<Entrada>& entradas);
    std::string MesaNaoEncontrada() const;
    // A production ticket ready to be handed over: its document, the printer it goes to, its items (by
    // number) and what the print journal keeps of it.
    struct Bilhete {
        std::string impressora;
        std::string pdf;
        std::vector<int> itens;
        report::HandOver registro;
    };
    // The print journal's records that one printing holds (defined with the printing): those it settled are
    // closed once its marks are committed; the others stay open for the order's next sending.
    class Registros;
    // The printing of the order whose head is locked (created at `criado`), up to its marks; the commit is
    // the caller's.
    void ImprimeProducao(const std::string& pedido, const DateTime& criado, Registros& registros);
    // The records that an earlier sending of the order left open: each job asked of the spooler; the items
    // of those the spooler has are marked printed.
    void AcertaAnteriores(const std::string& empresa, const std::string& pedido, const std::string& doPedido,
                          Registros& registros);
    // The order's tickets, one per printer or one per item, each with its document made.
    std::vector<Bilhete> PreparaProducao(const std::string& empresa, const std::string& pedido,
                                         const std::string& doPedido);
    // The ticket of `layout` over its record sets' current content.
    Bilhete NovoBilhete(report::Report& layout, const std::string& doPedido, std::vector<int> itens,
                        std::vector<std::vector<std::string>> identidades);
    // What sets this order apart from an order of the same number in another database (or in this one before
    // it was made anew): a digest of the database's file and of the order's creation time.
    std::string OrigemDoPedido(const DateTime& criado);
    void DesfazTransacao() noexcept;

    // The three layouts as they are drawn (UFrameGravaPedidoLayouts.cpp).
    report::Layout LayoutPedidoMesa();
    report::Layout LayoutPedidoProduto();
    report::Layout LayoutEspelhoConta();

    void MontaSenha(int senha);
    void RegraImpressora(report::Report& report, const std::string& caminho);
    void MarcaImpresso(const std::string& empresa, const std::string& pedido, const std::vector<int>& itens);
    void Imprime(report::Report& report, const std::string& titulo);

    std::string avisoProducao_;
    std::string baseDeDados_;   // the database's file as its server names it, read at the first printing
};

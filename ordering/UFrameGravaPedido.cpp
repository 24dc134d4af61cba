#include "ordering/UFrameGravaPedido.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "common/funcoes.h"
#include "platform/db/Error.h"
#include "platform/web/Session.h"

namespace {

// An order number as it goes into the SQL text: digits only.
std::string NumeroPedido(const std::string& texto) {
    return std::to_string(StrToInt(texto));
}

// A test run can stop the server process at a named step of the printing (MESQUOR_TEST_CRASH_AT), as a
// crash or a kill would: nothing after it runs and the database server ends the open transaction.
void PontoDeQueda(std::string_view ponto) {
    static const std::string escolhido = [] {
        const char* v = std::getenv("MESQUOR_TEST_CRASH_AT");
        return std::string(v ? v : "");
    }();
    if (!escolhido.empty() && escolhido == ponto) std::_Exit(137);
}

// Item numbers as an SQL list: "1,3,4".
std::string ListaDeItens(const std::vector<int>& itens) {
    std::string lista;
    for (int item : itens) lista += (lista.empty() ? "" : ",") + std::to_string(item);
    return lista;
}

// The order as its tickets' job names start, e.g. "pedido 1/57 #0c5d19aa".
std::string PedidoDoTrabalho(const std::string& empresa, const std::string& pedido, const std::string& origem) {
    return "pedido " + empresa + "/" + pedido + " #" + origem;
}

// An item of the current row as the print journal keeps it: its number, then what a later recording keeps of
// it whatever number it gives it (its product, its entry time, its quantity and its note).
std::vector<std::string> IdentidadeDoItem(db::DataSet& linha) {
    char quantidade[32];
    std::snprintf(quantidade, sizeof quantidade, "%.6g", linha.FieldByName("QTDADE_PRODUTO").AsFloat());
    return {std::to_string(linha.FieldByName("PEDIDO_ITEM").AsInteger()),
            std::to_string(linha.FieldByName("CODIGO_PRODUTO").AsInteger()),
            linha.FieldByName("HORA_PEDIDOPRODUTO").AsString(), quantidade,
            linha.FieldByName("OBS_PEDIDOPRODUTO").AsString()};
}

// Whether two identities are of the same item but for its number.
bool MesmoItem(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return a.size() == b.size() && std::equal(a.begin() + 1, a.end(), b.begin() + 1);
}

} // namespace

TUniFrameGravaPedido::TUniFrameGravaPedido() : TUniFrameGravaPedido(UniMainModule()) {}

TUniFrameGravaPedido::TUniFrameGravaPedido(TUniMainModule& module)
    : module_(module),
      CDSProduto_Grid("CDSProduto_Grid"),
      CDSDetalhesProduto("CDSDetalhesProduto"),
      CDSTemp(module.SQLConectionFirebird, "CDSTemp"),
      CDSCarregaPedido(module.SQLConectionFirebird, "CDSCarregaPedido"),
      CDSCarregaDetalhes(module.SQLConectionFirebird, "CDSCarregaDetalhes"),
      CDSGravaPedido(module.SQLConectionFirebird, "CDSGravaPedido"),
      CDSGravaPedido_Produto(module.SQLConectionFirebird, "CDSGravaPedido_Produto"),
      CDSGravaPedido_ProdutoDet(module.SQLConectionFirebird, "CDSGravaPedido_ProdutoDet"),
      CDSSenha(module.SQLConectionFirebird, "CDSSenha"),
      CDSGravaMesa(module.SQLConectionFirebird, "CDSGravaMesa"),
      CDSExecuta(module.SQLConectionFirebird, "CDSExecuta"),
      CDSListaCozinha(module.SQLConectionFirebird, "CDSListaCozinha"),
      CDSImprimePedido(module.SQLConectionFirebird, "CDSImprimePedido"),
      CDSImprimeProducao(module.SQLConectionFirebird, "CDSImprimeProducao"),
      CDSImprimeProdutosMesa(module.SQLConectionFirebird, "CDSImprimeProdutosMesa"),
      CDSGravaPedidoProdutoImp(module.SQLConectionFirebird, "CDSGravaPedidoProdutoImp"),
      CDSImprimePedido_ProdutoDet(module.SQLConectionFirebird, "CDSImprimePedido_ProdutoDet"),
      CDSSenhaPDV("CDSSenhaPDV"),
      CDSEmpresaNFCE(module.SQLConectionFirebird, "CDSEmpresaNFCE"),
      CDSImprimeNFCE(module.SQLConectionFirebird, "CDSImprimeNFCE"),
      CDSImprimePedido_Acrescimo(module.SQLConectionFirebird, "CDSImprimePedido_Acrescimo"),
      CDSDadosNFCE("CDSDadosNFCE") {
    Visible = false;
    Width = 320;
    Height = 480;

    using db::FieldType;
    CDSProduto_Grid.AddFieldDef("Item", FieldType::Integer);
    CDSProduto_Grid.AddFieldDef("Codigo_Produto", FieldType::Integer);
    CDSProduto_Grid.AddFieldDef("Referencia_Produto", FieldType::String, 20);
    CDSProduto_Grid.AddFieldDef("Nome_Produto", FieldType::String, 60);
    CDSProduto_Grid.AddFieldDef("Qtdade_Produto", FieldType::Float);
    CDSProduto_Grid.AddFieldDef("Valor_Unitario", FieldType::Currency);
    CDSProduto_Grid.AddFieldDef("Valor_Desconto", FieldType::Currency);
    CDSProduto_Grid.AddFieldDef("Unidade_Produto", FieldType::String, 3);
    CDSProduto_Grid.AddFieldDef("ValorTotal_Item", FieldType::Currency);
    CDSProduto_Grid.AddFieldDef("Codigo_TipoTributacao", FieldType::Integer);
    CDSProduto_Grid.AddFieldDef("PERCTRIBUT_PRODUTO", FieldType::Float);
    CDSProduto_Grid.AddFieldDef("ValorCusto_Produto", FieldType::Currency);
    CDSProduto_Grid.AddFieldDef("ValorCusto_Total", FieldType::Currency);
    CDSProduto_Grid.AddFieldDef("ID_TAMANHO", FieldType::Integer);
    CDSProduto_Grid.AddFieldDef("ID_COR", FieldType::Integer);
    CDSProduto_Grid.AddFieldDef("Obs_Produto", FieldType::String);
    CDSProduto_Grid.AddFieldDef("CODIGO_IMPRESSORA", FieldType::Integer);
    CDSProduto_Grid.AddFieldDef("CODIGO_VENDEDOR", FieldType::Integer);
    CDSProduto_Grid.AddFieldDef("HORA_PEDIDOPRODUTO", FieldType::String, 15);
    CDSProduto_Grid.AddFieldDef("OBS_PEDIDOPRODUTO", FieldType::Memo);
    CDSProduto_Grid.AddFieldDef("IMPRIME_PEDIDOPRODUTO", FieldType::String, 1);
    CDSProduto_Grid.CreateDataSet();

    CDSDetalhesProduto.AddFieldDef("CODIGO_DETALHE", FieldType::Integer);
    CDSDetalhesProduto.AddFieldDef("DESCRICAO_DETALHE", FieldType::String, 60);
    CDSDetalhesProduto.AddFieldDef("VALOR_DETALHE", FieldType::Currency);
    CDSDetalhesProduto.AddFieldDef("SELECIONADO_DETALHE", FieldType::String, 1);
    CDSDetalhesProduto.AddFieldDef("TIPO_DETALHE", FieldType::String, 1);
    CDSDetalhesProduto.AddFieldDef("ITEM", FieldType::Integer);
    CDSDetalhesProduto.AddFieldDef("CODIGO_PRODUTO", FieldType::Integer);
    CDSDetalhesProduto.CreateDataSet();

    UnimListProdutos = add<web::List>("UnimListProdutos");
    UnimListProdutos->Align = web::Align::Client;

    UnimContainerPanel1 = add<web::Panel>("UnimContainerPanel1");
    UnimContainerPanel1->Align = web::Align::Bottom;
    UnimContainerPanel1->Height = 41;

    UnimLabel1 = UnimContainerPanel1->add<web::Label>("UnimLabel1");
    UnimLabel1->Caption = "Total :";
    UnimLabel1->Left = 8;
    UnimLabel1->Top = 8;
    UnimLabel1->Width = 70;
    UnimLabel1->Height = 25;

    UnimLabelTotal_Pedido = UnimContainerPanel1->add<web::Label>("UnimLabelTotal_Pedido");
    UnimLabelTotal_Pedido->Caption = "R$ 1500,00";
    UnimLabelTotal_Pedido->Left = 84;
    UnimLabelTotal_Pedido->Top = 8;
    UnimLabelTotal_Pedido->Width = 228;
    UnimLabelTotal_Pedido->Height = 25;
    UnimLabelTotal_Pedido->Alignment = web::TextAlign::Right;

    CDSSenhaPDV.AddFieldDef("LINHA1_SENHA", db::FieldType::String, 20);
    CDSSenhaPDV.AddFieldDef("LINHA2_SENHA", db::FieldType::String, 20);
    CDSDadosNFCE.AddFieldDef("CODIGO_MESA", db::FieldType::String, 10);
    frxReportPedidoMesa.layout = LayoutPedidoMesa();
    frxReportPedidoProduto.layout = LayoutPedidoProduto();
    frxReportEspelhoConta.layout = LayoutEspelhoConta();
}

// The ticket-number record, made anew for each ticket: "SENHA" and the number when the order has one.
void TUniFrameGravaPedido::MontaSenha(int senha) {
    CDSSenhaPDV.Close();
    CDSSenhaPDV.CreateDataSet();
    CDSSenhaPDV.Append();
    CDSSenhaPDV.FieldByName("LINHA1_SENHA").SetAsString(senha > 0 ? "SENHA" : "");
    CDSSenhaPDV.FieldByName("LINHA2_SENHA").SetAsString(senha > 0 ? std::to_string(senha) : "");
    CDSSenhaPDV.Post();
}

// A printer name that is not blank becomes the layout's, as stored; a blank one leaves the layout's name.
void TUniFrameGravaPedido::RegraImpressora(report::Report& report, const std::string& caminho) {
    if (!Trim(caminho).empty()) report.PrinterName = caminho;
}

// The ticket's items are printed: "N" for each of them, in the printing's transaction.
void TUniFrameGravaPedido::MarcaImpresso(const std::string& empresa, const std::string& pedido,
                                         const std::vector<int>& itens) {
    if (itens.empty()) return;
    const std::string lista = ListaDeItens(itens);
    CDSGravaPedidoProdutoImp.Close();
    CDSGravaPedidoProdutoImp.CommandText = "UPDATE PEDIDO_PRODUTO SET IMPRIME_PEDIDOPRODUTO = 'N' WHERE CODIGO_EMPRESA = " +
                                           empresa + " AND CODIGO_PEDIDO = " + pedido + " AND PEDIDO_ITEM IN (" +
                                           lista + ")";
    CDSGravaPedidoProdutoImp.Execute();
}

// Returns once the spooler has taken the document and, on a queue that drops failed jobs, not lost it within
// a short wait; raises report::PrintError otherwise.
void TUniFrameGravaPedido::Imprime(report::Report& report, const std::string& titulo) {
    report.Print(titulo);
}

// The journal's records that one printing holds, each to be closed or left open once the printing's marks are
// committed; without the commit, all of them stay open for the order's next sending.
class TUniFrameGravaPedido::Registros {
public:
    explicit Registros(report::PrintJournal* diario) : diario_(diario) {}
    Registros(const Registros&) = delete;
    Registros& operator=(const Registros&) = delete;
    ~Registros() {
        if (!diario_) return;
        std::vector<report::PrintJournal::Id> todos;
        for (const auto& [id, fecha] : registros_) todos.push_back(id);
        diario_->Leave(todos);
    }

    // The record is settled: closed once the marks are committed.
    void Fecha(report::PrintJournal::Id id) { registros_[id] = true; }
    // Whether the spooler has the record's ticket is not known: it stays open.
    void Deixa(report::PrintJournal::Id id) { registros_[id] = false; }

    // The marks are committed.
    void Confirmados() {
        if (!diario_) return;
        std::vector<report::PrintJournal::Id> fechar, deixar;
        for (const auto& [id, fecha] : registros_) (fecha ? fechar : deixar).push_back(id);
        registros_.clear();
        diario_->Close(fechar);
        diario_->Leave(deixar);
    }

private:
    report::PrintJournal* diario_;
    std::map<report::PrintJournal::Id, bool> registros_;
};

void TUniFrameGravaPedido::ImprimePedidoNaProducao(const std::string& CodigoPedidoProducao) {
    avisoProducao_.clear();
    const std::string pedido = NumeroPedido(CodigoPedidoProducao);
    db::Connection& conexao = module_.SQLConectionFirebird;
    DateTime criado;
    for (int tentativa = 1;; ++tentativa) {
        conexao.StartTransaction();
        try {
            // Wait for any other printing of this order to end; its marks are then stored.
            CDSGravaPedidoProdutoImp.Close();
            CDSGravaPedidoProdutoImp.CommandText =
                "SELECT CODIGO_PEDIDO, DATA_PEDIDO FROM PEDIDO WHERE CODIGO_EMPRESA = " +
                std::to_string(module_.SisCodigo_Empresa) + " AND CODIGO_PEDIDO = " + pedido + " WITH LOCK";
            CDSGravaPedidoProdutoImp.Open();
            criado = CDSGravaPedidoProdutoImp.FieldByName("DATA_PEDIDO").AsDateTime();
            CDSGravaPedidoProdutoImp.Close();
            break;
        } catch (const db::Error& e) {
            DesfazTransacao();
            // Another printing or recording of the order ended while this one waited: take the lock anew.
            if (e.SqlState() != "40001" || tentativa >= 30) throw;
        } catch (...) {
            DesfazTransacao();
            throw;
        }
    }
    Registros registros(module_.DiarioImpressao);
    try {
        ImprimeProducao(pedido, criado, registros);
    } catch (...) {
        // The tickets that the spooler took stay marked; the rest wait for the next sending.
        try {
            conexao.Commit();
            registros.Confirmados();
        } catch (const std::exception&) {
            DesfazTransacao();
        }
        throw;
    }
    try {
        conexao.Commit();
    } catch (...) {
        // A commit that failed (the connection lost meanwhile) leaves no transaction behind for the session's
        // next recording to trip over; the marks it did not store wait for the next sending, and the journal's
        // records stay open for it.
        DesfazTransacao();
        throw;
    }
    PontoDeQueda("after-marks");
    registros.Confirmados();
}

void TUniFrameGravaPedido::DesfazTransacao() noexcept {
    try {
        if (module_.SQLConectionFirebird.InTransaction()) module_.SQLConectionFirebird.Rollback();
    } catch (const std::exception&) {
        // A lost connection has nothing left to undo.
    }
}

void TUniFrameGravaPedido::ImprimeProducao(const std::string& pedido, const DateTime& criado, Registros& registros) {
    const std::string empresa = std::to_string(module_.SisCodigo_Empresa);
    report::PrintJournal* diario = module_.DiarioImpressao;
    std::string doPedido;   // made when first needed
    auto pedidoDoTrabalho = [&] {
        if (doPedido.empty()) doPedido = PedidoDoTrabalho(empresa, pedido, OrigemDoPedido(criado));
        return doPedido;
    };
    if (diario && diario->HasLeftOpen()) AcertaAnteriores(empresa, pedido, pedidoDoTrabalho(), registros);

    CDSListaCozinha.Close();
    CDSListaCozinha.CommandText =
        "SELECT * FROM PEDIDO_PRODUTO A "
        " JOIN PEDIDO B ON (B.CODIGO_EMPRESA = A.CODIGO_EMPRESA) "
        " JOIN PRODUTO A1 ON (A1.CODIGO_PRODUTO = A.CODIGO_PRODUTO) "
        " AND (B.CODIGO_PEDIDO = A.CODIGO_PEDIDO) "
        " LEFT JOIN CAIXA C ON (C.CODIGO_EMPRESA = B.CODIGO_EMPRESA) "
        " AND (C.CODIGO_CAIXA = B.CODIGO_CAIXA) "
        " LEFT JOIN MESA D ON (D.CODIGO_EMPRESA = A.CODIGO_EMPRESA) AND (D.CODIGO_PEDIDO = A.CODIGO_PEDIDO) "
        " LEFT JOIN VENDEDOR E ON (E.CODIGO_VENDEDOR = A.CODIGO_VENDEDOR) "
        " LEFT JOIN IMPRESSORA F ON (F.CODIGO_IMPRESSORA = A.CODIGO_IMPRESSORA) "
        " WHERE A.IMPRIME_PEDIDOPRODUTO = " + QuotedStr("S") + " AND         A1.CODIGO_IMPRESSORA > 0 " +
        " AND B.CODIGO_PEDIDO = " + pedido;
    CDSListaCozinha.Open();
    if (CDSListaCozinha.IsEmpty()) return;
    const std::vector<Bilhete> bilhetes = PreparaProducao(empresa, pedido, pedidoDoTrabalho());

    // What is about to be handed over goes into the journal, flushed to the disk, before the first ticket.
    std::vector<report::HandOver> aEntregar;
    for (const Bilhete& b : bilhetes) aEntregar.push_back(b.registro);
    const std::vector<report::PrintJournal::Id> ids =
        diario ? diario->Open(aEntregar) : std::vector<report::PrintJournal::Id>(bilhetes.size(), 0);
    for (const report::PrintJournal::Id id : ids) registros.Deixa(id);

    // Every ticket of the sending goes to the spooler first; then what became of them all is asked at once,
    // and the items of each ticket that printed (or that the spooler keeps) are marked. A ticket lost by
    // its printer leaves its items waiting, as does one the spooler did not take (and those after it).
    struct Enviado {
        report::PrintJob job;
        std::vector<int> itens;
        report::PrintJournal::Id registro;
    };
    std::vector<Enviado> enviados;
    auto confirma = [&] {
        std::vector<report::PrintJob> jobs;
        for (const Enviado& e : enviados) jobs.push_back(e.job);
        const std::vector<report::Printers::Outcome> fins = report::Printers::Process().Watch(jobs);
        std::string primeira;
        for (std::size_t i = 0; i < enviados.size(); ++i) {
            if (fins[i].failure.empty())
                MarcaImpresso(empresa, pedido, enviados[i].itens);
            else if (primeira.empty())
                primeira = fins[i].failure;
            // Marked, or lost for good (the spooler cancelled or aborted it): settled either way.
            registros.Fecha(enviados[i].registro);
            // Once for each printer that keeps the order's tickets without printing them.
            const std::string& aviso = fins[i].waiting;
            if (!aviso.empty() && avisoProducao_.find(aviso) == std::string::npos)
                avisoProducao_ += (avisoProducao_.empty() ? "" : "\n") + aviso;
        }
        return primeira;
    };
    PontoDeQueda("before-handover");
    try {
        for (const Bilhete& b : bilhetes) {
            const report::PrintJob job = report::Printers::Process().Submit(b.impressora, b.registro.jobName, b.pdf);
            const report::PrintJournal::Id registro = ids[enviados.size()];
            enviados.push_back({job, b.itens, registro});
            PontoDeQueda("after-ticket-" + std::to_string(enviados.size()));
            if (diario) diario->SetJobId(registro, job.id);
        }
        PontoDeQueda("after-handover");
    } catch (...) {
        // The ticket that the spooler did not take may have left a job behind (its answer lost): its record
        // stays open, to be asked of the spooler at the next sending. The tickets after it never went out.
        for (std::size_t i = enviados.size() + 1; i < bilhetes.size(); ++i) registros.Fecha(ids[i]);
        // The tickets handed over before the failure are marked all the same; the failure is what the
        // waiter hears (a second error of the marking itself adds nothing to it).
        try {
            confirma();
        } catch (const std::exception&) {
        }
        throw;
    }
    if (const std::string falha = confirma(); !falha.empty()) throw report::PrintError(falha);
}

void TUniFrameGravaPedido::AcertaAnteriores(const std::string& empresa, const std::string& pedido,
                                            const std::string& doPedido, Registros& registros) {
    const auto anteriores = module_.DiarioImpressao->Take(doPedido);
    if (anteriores.empty()) return;
    for (const auto& [id, registro] : anteriores) registros.Deixa(id);

    // One stored item for each recorded one: by what it is, its own number first, so that a recording that
    // numbered the items again does not matter. Printed items take part too: a recorded item whose marks were
    // committed stands for its printed self, not for a new item just like it.
    CDSTemp.Close();
    CDSTemp.CommandText = "SELECT PEDIDO_ITEM, CODIGO_PRODUTO, HORA_PEDIDOPRODUTO, QTDADE_PRODUTO, OBS_PEDIDOPRODUTO, "
                          " IMPRIME_PEDIDOPRODUTO FROM PEDIDO_PRODUTO WHERE CODIGO_EMPRESA = " + empresa +
                          " AND CODIGO_PEDIDO = " + pedido + " ORDER BY PEDIDO_ITEM";
    CDSTemp.Open();
    std::vector<std::vector<std::string>> gravados;
    std::vector<bool> esperam;   // still "S"
    for (CDSTemp.First(); !CDSTemp.Eof(); CDSTemp.Next()) {
        gravados.push_back(IdentidadeDoItem(CDSTemp));
        esperam.push_back(CDSTemp.FieldByName("IMPRIME_PEDIDOPRODUTO").AsString() == "S");
    }
    CDSTemp.Close();
    std::vector<bool> tomado(gravados.size(), false);
    std::vector<int> entregues;
    for (const auto& [id, registro] : anteriores) {
        // Where the spooler has none, the items wait and print with the others.
        if (report::Printers::Process().HasJob(registro.queue, registro.jobId, registro.jobName)) {
            for (const auto& item : registro.items) {
                std::optional<std::size_t> achado;
                for (std::size_t i = 0; i < gravados.size(); ++i) {
                    if (tomado[i] || !MesmoItem(gravados[i], item)) continue;
                    if (!achado || gravados[i].front() == item.front()) achado = i;
                    if (gravados[i].front() == item.front()) break;
                }
                if (!achado) continue;
                tomado[*achado] = true;
                if (esperam[*achado]) entregues.push_back(StrToInt(gravados[*achado].front()));
            }
        }
        registros.Fecha(id);
    }
    MarcaImpresso(empresa, pedido, entregues);
}

std::vector<TUniFrameGravaPedido::Bilhete> TUniFrameGravaPedido::PreparaProducao(const std::string& empresa,
                                                                                 const std::string& pedido,
                                                                                 const std::string& doPedido) {
    const std::string S = QuotedStr("S");
    std::vector<Bilhete> bilhetes;
    // The header rows of both ticket kinds start alike.
    const std::string cabecalho =
        "SELECT * FROM PEDIDO_PRODUTO A "
        " JOIN PEDIDO B ON (B.CODIGO_EMPRESA = A.CODIGO_EMPRESA) "
        " AND (B.CODIGO_PEDIDO = A.CODIGO_PEDIDO) "
        " JOIN PRODUTO C ON (C.CODIGO_PRODUTO = A.CODIGO_PRODUTO) "
        " JOIN MESA D ON (D.CODIGO_EMPRESA = A.CODIGO_EMPRESA) AND (D.CODIGO_PEDIDO = A.CODIGO_PEDIDO) "
        " AND (D.CODIGO_MESA = B.CODIGO_MESA) "
        " LEFT JOIN VENDEDOR E ON (E.CODIGO_VENDEDOR = A.CODIGO_VENDEDOR) "
        " LEFT JOIN IMPRESSORA F ON (F.CODIGO_IMPRESSORA = C.CODIGO_IMPRESSORA) "
        " WHERE A.CODIGO_EMPRESA = " + empresa;

    CDSListaCozinha.First();
    if (CDSListaCozinha.FieldByName("TIPOIMPRESSAO_COZINHA").AsString() == "M") {
        // One ticket per production printer; every ticket's header shows the first of the order's rows.
        CDSImprimePedido.Close();
        CDSImprimePedido.CommandText =
            cabecalho + " AND A.CODIGO_PEDIDO = " + pedido + " AND C.CODIGO_IMPRESSORA > 0 ";
        CDSImprimePedido.Open();

        CDSImprimeProducao.Close();
        CDSImprimeProducao.CommandText =
            "SELECT A.CODIGO_EMPRESA,A.CODIGO_PEDIDO, C.CODIGO_IMPRESSORA, F.CAMINHO_IMPRESSORA "
            " FROM PEDIDO_PRODUTO A "
            " JOIN PEDIDO B ON (B.CODIGO_EMPRESA = A.CODIGO_EMPRESA) "
            " AND (B.CODIGO_PEDIDO = A.CODIGO_PEDIDO) "
            " JOIN PRODUTO C ON (C.CODIGO_PRODUTO = A.CODIGO_PRODUTO) "
            " JOIN MESA D ON (D.CODIGO_EMPRESA = A.CODIGO_EMPRESA) AND (D.CODIGO_PEDIDO = A.CODIGO_PEDIDO) "
            " AND (D.CODIGO_MESA = B.CODIGO_MESA) "
            " LEFT JOIN VENDEDOR E ON (E.CODIGO_VENDEDOR = A.CODIGO_VENDEDOR) "
            " LEFT JOIN IMPRESSORA F ON (F.CODIGO_IMPRESSORA = C.CODIGO_IMPRESSORA) "
            " WHERE A.CODIGO_EMPRESA = " + empresa + " AND A.CODIGO_PEDIDO = " + pedido +
            " AND C.CODIGO_IMPRESSORA > 0 " +
            " GROUP BY A.CODIGO_EMPRESA,A.CODIGO_PEDIDO, C.CODIGO_IMPRESSORA, F.CAMINHO_IMPRESSORA";
        CDSImprimeProducao.Open();

        for (CDSImprimeProducao.First(); !CDSImprimeProducao.Eof(); CDSImprimeProducao.Next()) {
            // The waiting items of this printer, one row per item and option.
            CDSImprimeProdutosMesa.Close();
            CDSImprimeProdutosMesa.CommandText =
                "SELECT * FROM PEDIDO_PRODUTO P "
                " JOIN PEDIDO B1 ON (B1.CODIGO_EMPRESA = P.CODIGO_EMPRESA) "
                " AND (B1.CODIGO_PEDIDO = P.CODIGO_PEDIDO) "
                " JOIN PRODUTO P1 ON (P1.CODIGO_PRODUTO = P.CODIGO_PRODUTO) "
                " LEFT JOIN PEDIDO_PRODUTODET A ON (A.CODIGO_EMPRESA = P.CODIGO_EMPRESA) "
                " AND (A.CODIGO_PEDIDO = P.CODIGO_PEDIDO) "
                " AND (A.CODIGO_PRODUTO = P.CODIGO_PRODUTO) "
                " AND (A.PEDIDO_ITEM = P.PEDIDO_ITEM) "
                " LEFT JOIN PRODUTO_DETALHE B ON (B.CODIGO_PRODUTO = A.CODIGO_PRODUTO) "
                " AND (B.CODIGO_DETALHE = A.CODIGO_DETALHE) "
                " WHERE P.CODIGO_EMPRESA = " + empresa + " AND P.CODIGO_PEDIDO = " + pedido +
                " AND P1.CODIGO_IMPRESSORA = " +
                std::to_string(CDSImprimeProducao.FieldByName("CODIGO_IMPRESSORA").AsInteger()) +
                " AND P.IMPRIME_PEDIDOPRODUTO = " + S + " ORDER BY P.PEDIDO_ITEM ";
            CDSImprimeProdutosMesa.Open();
            if (CDSImprimeProdutosMesa.IsEmpty()) continue;

            // The ticket's items, once each (not per option).
            std::vector<int> itens;
            std::vector<std::vector<std::string>> identidades;
            for (CDSImprimeProdutosMesa.First(); !CDSImprimeProdutosMesa.Eof(); CDSImprimeProdutosMesa.Next()) {
                const int item = CDSImprimeProdutosMesa.FieldByName("PEDIDO_ITEM").AsInteger();
                if (!itens.empty() && itens.back() == item) continue;
                itens.push_back(item);
                identidades.push_back(IdentidadeDoItem(CDSImprimeProdutosMesa));
            }

            CDSImprimeProdutosMesa.First();
            MontaSenha(CDSImprimeProdutosMesa.FieldByName("SENHA_PEDIDO").AsInteger());
            RegraImpressora(frxReportPedidoMesa, CDSImprimeProducao.FieldByName("CAMINHO_IMPRESSORA").AsString());
            bilhetes.push_back(NovoBilhete(frxReportPedidoMesa, doPedido, std::move(itens), std::move(identidades)));
        }
        return bilhetes;
    }

    // One ticket per item.
    for (CDSListaCozinha.First(); !CDSListaCozinha.Eof(); CDSListaCozinha.Next()) {
        const std::string produto = std::to_string(CDSListaCozinha.FieldByName("CODIGO_PRODUTO").AsInteger());
        const int item = CDSListaCozinha.FieldByName("PEDIDO_ITEM").AsInteger();
        CDSImprimePedido.Close();
        CDSImprimePedido.CommandText = cabecalho + " AND A.CODIGO_PEDIDO = " + pedido +
                                       " AND A.CODIGO_PRODUTO = " + produto +
                                       " AND A.PEDIDO_ITEM = " + std::to_string(item) +
                                       " AND C.CODIGO_IMPRESSORA > 0 " + " ORDER BY A.PEDIDO_ITEM ";
        CDSImprimePedido.Open();
        if (CDSImprimePedido.IsEmpty()) continue;

        MontaSenha(CDSImprimePedido.FieldByName("SENHA_PEDIDO").AsInteger());
        RegraImpressora(frxReportPedidoProduto, CDSImprimePedido.FieldByName("CAMINHO_IMPRESSORA").AsString());

        CDSImprimePedido_ProdutoDet.Close();
        CDSImprimePedido_ProdutoDet.CommandText =
            "SELECT * FROM PEDIDO_PRODUTODET A "
            " JOIN PRODUTO_DETALHE B ON (B.CODIGO_PRODUTO = A.CODIGO_PRODUTO) "
            " AND (B.CODIGO_DETALHE = A.CODIGO_DETALHE) "
            " WHERE A.CODIGO_EMPRESA = " + std::to_string(CDSImprimePedido.FieldByName("CODIGO_EMPRESA").AsInteger()) +
            " AND A.CODIGO_PEDIDO = " + pedido + " AND A.CODIGO_PRODUTO = " + produto +
            " AND A.PEDIDO_ITEM = " + std::to_string(item);
        CDSImprimePedido_ProdutoDet.Open();

        bilhetes.push_back(NovoBilhete(frxReportPedidoProduto, doPedido, {item}, {IdentidadeDoItem(CDSImprimePedido)}));
    }
    return bilhetes;
}

TUniFrameGravaPedido::Bilhete TUniFrameGravaPedido::NovoBilhete(report::Report& layout, const std::string& doPedido,
                                                                std::vector<int> itens,
                                                                std::vector<std::vector<std::string>> identidades) {
    Bilhete b;
    b.impressora = layout.PrinterName;
    b.pdf = layout.PreparePdf();
    b.itens = std::move(itens);
    b.registro.order = doPedido;
    // The queue, for a look-up by the job's name should its id never be written; a printer that cannot be
    // selected fails the hand-over itself, with its reason.
    try {
        b.registro.queue = report::Printers::Process().Select(b.impressora).name;
    } catch (const report::PrintError&) {
    }
    b.registro.jobName = module_.DiarioImpressao ? module_.DiarioImpressao->JobName(doPedido) : doPedido;
    b.registro.items = std::move(identidades);
    return b;
}

std::string TUniFrameGravaPedido::OrigemDoPedido(const DateTime& criado) {
    if (baseDeDados_.empty()) {
        CDSTemp.Close();
        CDSTemp.CommandText = "SELECT RDB$GET_CONTEXT(" + QuotedStr("SYSTEM") + ", " + QuotedStr("DB_NAME") +
                              ") AS BASE FROM RDB$DATABASE";
        CDSTemp.Open();
        baseDeDados_ = CDSTemp.FieldByName("BASE").AsString();
        CDSTemp.Close();
    }
    char quando[40];
    std::snprintf(quando, sizeof quando, "%04d-%02d-%02d %02d:%02d:%02d.%03d", criado.year, criado.month, criado.day,
                  criado.hour, criado.minute, criado.second, criado.millisecond);
    return report::Fnv1aHex(baseDeDados_ + "|" + quando).substr(0, 8);
}

void TUniFrameGravaPedido::ImprimirEspelhoConta(const std::string& CodigoPedidoEspelho) {
    if (Trim(module_.SisImpressoraPDV_Caixa).empty()) {
        web::ShowMessage("Sem Impressora Padrao do Caixa");
        web::Abort();
    }
    const std::string pedido = NumeroPedido(CodigoPedidoEspelho);
    const std::string empresa = std::to_string(module_.SisCodigo_Empresa);

    CDSEmpresaNFCE.Close();
    CDSEmpresaNFCE.CommandText =
        "SELECT * FROM EMPRESA E "
        " JOIN CIDADE C ON (C.COD_CIDADE = E.COD_CIDADE) "
        " JOIN ESTADO A ON (A.COD_ESTADO = C.COD_ESTADO) "
        " WHERE E.CODIGO_EMPRESA = " + empresa;
    CDSEmpresaNFCE.Open();

    CDSImprimeNFCE.Close();
    CDSImprimeNFCE.CommandText =
        "SELECT * FROM PEDIDO_PRODUTO A "
        " LEFT JOIN PEDIDO_PRODUTODET A1 ON (A1.CODIGO_EMPRESA = A.CODIGO_EMPRESA) "
        " AND (A1.CODIGO_PEDIDO = A.CODIGO_PEDIDO) "
        " AND (A1.PEDIDO_ITEM = A.PEDIDO_ITEM) "
        " LEFT JOIN PRODUTO_DETALHE A2 ON (A2.CODIGO_PRODUTO = A1.CODIGO_PRODUTO) "
        " AND (A2.CODIGO_DETALHE = A1.CODIGO_DETALHE) "
        " JOIN PEDIDO B ON (B.CODIGO_EMPRESA = A.CODIGO_EMPRESA) AND (B.CODIGO_PEDIDO = A.CODIGO_PEDIDO) "
        " JOIN PRODUTO C ON (C.CODIGO_PRODUTO = A.CODIGO_PRODUTO) "
        " JOIN CLIENTE D ON (D.CODIGO_CLIENTE = B.CODIGO_CLIENTE) "
        " LEFT JOIN condpagamento E ON (E.codigo_condpagamento = B.codigo_condpagamento) "
        " LEFT JOIN tabpreco F ON (F.codigo_tabpreco = B.codigo_tabpreco) "
        " LEFT JOIN CIDADE G ON (G.COD_CIDADE = D.COD_CIDADE) "
        " LEFT JOIN ESTADO H ON (H.COD_ESTADO = G.COD_ESTADO) "
        " LEFT JOIN VENDEDOR X ON (X.CODIGO_VENDEDOR = A.CODIGO_VENDEDOR) "
        " WHERE A.CODIGO_EMPRESA = " + empresa + " AND A.CODIGO_PEDIDO = " + pedido +
        " ORDER BY A.CODIGO_PRODUTO";
    CDSImprimeNFCE.Open();

    CDSImprimePedido_Acrescimo.Close();
    CDSImprimePedido_Acrescimo.CommandText =
        "select  * from  pedido_Acrescimo a "
        " JOIN ACRESCIMO b  ON (b.codigo_Acrescimo = a.codigo_Acrescimo) "
        " WHERE A.CODIGO_EMPRESA = " + empresa + " AND A.CODIGO_PEDIDO = " + pedido +
        " AND A.VALORACRESCIMO_PEDIDO > 0 " + "  order by a.codigo_Acrescimo ";
    CDSImprimePedido_Acrescimo.Open();

    CDSDadosNFCE.Open();
    CDSDadosNFCE.EmptyDataSet();
    CDSDadosNFCE.Append();
    CDSDadosNFCE.FieldByName("CODIGO_MESA").SetAsString(module_.SisCodigo_Mesa);
    CDSDadosNFCE.Post();

    frxReportEspelhoConta.PrinterName = module_.SisImpressoraPDV_Caixa;
    Imprime(frxReportEspelhoConta, "Conta do pedido " + pedido);
}

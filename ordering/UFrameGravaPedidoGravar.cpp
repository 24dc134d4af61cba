// Recording the working order in the database, then printing what belongs to it.
//
// One recording runs in one read-committed transaction that starts by locking the table's row, so that two
// recordings of one table (two sessions, or two server processes on one database) take turns. A recording
// that meets another one's fresh write (an update conflict, or an order number or day's ticket that another
// process stored meanwhile) rolls everything back and starts again with what is stored then; the database's
// keys are the last guard, and no recording overwrites another order.
//
// Recordings of different tables run side by side; they meet only where every recording must take turns:
//   - the number of a new order: the sessions of one process never take the same one (a reservation that
//     they share); a server process that meets another process's order under its number (the key of the
//     order's head) tries again, and that time takes turns on the company's row before it reads the number;
//   - the day's ticket counter, one row for the whole shop: taken last, after everything else is written,
//     and held to the commit; the sessions of one process take turns before they reach it, so that they
//     queue instead of failing each other with update conflicts.
//
// Which stored items a session replaces: the rows of its working set that it loaded from the order (or that
// its last commit wrote) replace those stored items; stored items that it never saw (sent by another session
// since it loaded the table) are kept with their options; its new rows are added after them.
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/Regional.h"
#include "common/funcoes.h"
#include "ordering/UFrameGravaPedido.h"
#include "platform/db/Error.h"
#include "platform/web/Session.h"

namespace {

// Recordings that meet each other take turns: each meeting costs the later one an attempt. A recording gives
// up only when it has not got through for this long.
constexpr auto TempoMaximo = std::chrono::seconds(15);

// Another transaction changed what this one was about to change (it committed while this one waited).
bool EhConflito(const db::Error& e) {
    const long c = e.IscCode();
    return e.SqlState() == "40001" || c == 335544336 /*deadlock*/ || c == 335544345 /*lock_conflict*/ ||
           c == 335544451 /*update_conflict*/;
}

bool EhChaveDuplicada(const db::Error& e) {
    const long c = e.IscCode();
    return c == 335544665 /*unique_key_violation*/ || c == 335544349 /*no_dup*/;
}

// Raised inside one attempt of the recording: roll back and try again; with novoNumero, under a new order
// number (the held one was stored by another process).
struct Conflito {
    bool novoNumero = false;
};

// The commit's reply was lost with the connection: the order may or may not be stored.
struct ConfirmacaoIncerta {
    std::string texto;
};

// The explicit transaction of one attempt; rolled back when the attempt leaves without committing.
class Transacao {
public:
    explicit Transacao(db::Connection& c) : c_(c) { c_.StartTransaction(); }
    ~Transacao() {
        if (!c_.InTransaction()) return;
        try {
            c_.Rollback();
        } catch (const std::exception&) {
            // A lost connection has no transaction left to undo.
        }
    }
    void Commit() { c_.Commit(); }
    Transacao(const Transacao&) = delete;
    Transacao& operator=(const Transacao&) = delete;

private:
    db::Connection& c_;
};

void CopiaValor(db::Field& de, db::Field& para) {
    if (de.IsNull()) {
        para.Clear();
        return;
    }
    switch (de.DataType()) {
        case db::FieldType::Integer:
        case db::FieldType::LargeInt: para.SetAsInteger(de.AsInt64()); break;
        case db::FieldType::Boolean: para.SetAsBoolean(de.AsBoolean()); break;
        case db::FieldType::Float: para.SetAsFloat(de.AsFloat()); break;
        case db::FieldType::Currency: para.SetAsCurrency(de.AsCurrency()); break;
        case db::FieldType::String:
        case db::FieldType::Memo: para.SetAsString(de.AsString()); break;
        case db::FieldType::Blob: para.SetAsBytes(de.AsBytes()); break;
        case db::FieldType::Date:
        case db::FieldType::Time:
        case db::FieldType::DateTime: para.SetAsDateTime(de.AsDateTime()); break;
    }
}

// Moves a dataset to its row of 0-based index.
void VaiPara(db::DataSet& ds, int indice) {
    ds.First();
    for (int i = 0; i < indice; ++i) ds.Next();
}

void Espera(int tentativa) {
    thread_local std::minstd_rand sorteio(static_cast<unsigned>(
        std::hash<std::thread::id>{}(std::this_thread::get_id()) ^
        static_cast<std::size_t>(std::chrono::steady_clock::now().time_since_epoch().count())));
    std::uniform_int_distribution<int> ms(1, 4 * std::min(tentativa, 8));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms(sorteio)));
}

}  // namespace

int TUniFrameGravaPedido::NovoCodigo(const std::string& Tabela, const std::string& ClausulaWhere,
                                     const std::string& CampoRetorno) {
    // A query of its own, freed when the call ends.
    auto qry = std::make_unique<db::ClientDataSet>(module_.SQLConectionFirebird, "QryNovoCodigo");
    qry->CommandText = "SELECT COALESCE(MAX(" + CampoRetorno + "),0)+1 AS Novo\nFROM " + Tabela;
    if (!ClausulaWhere.empty()) qry->CommandText += "\nWHERE " + ClausulaWhere;
    qry->Open();
    return qry->FieldByName("Novo").AsInteger();
}

bool TUniFrameGravaPedido::ExecutaSQL(const std::string& VSSql) {
    try {
        CDSExecuta.Close();
        CDSExecuta.CommandText = VSSql;
        CDSExecuta.Execute();
    } catch (const db::Error& e) {
        throw db::Error("Erro na Execução do SQL ## ", e.IscCode(), e.SqlState());
    } catch (const std::exception&) {
        throw db::Error("Erro na Execução do SQL ## ");
    }
    return true;
}

void TUniFrameGravaPedido::GravarPedido(const std::string& Situacao) {
    if (Situacao != "A" && Situacao != "X") throw std::invalid_argument("Situação de pedido inválida: " + Situacao);

    // A recording needs the session's table and its row; without them nothing is written. (The menu can send
    // after an earlier recording has cleared the session's table.)
    if (Trim(module_.SisCodigo_Mesa).empty())
        throw std::runtime_error("Nenhuma Mesa/Comanda selecionada. Escolha a mesa antes de gravar o pedido.");

    const auto inicio = std::chrono::steady_clock::now();
    for (int tentativa = 1;; ++tentativa) {
        try {
            GravaPedidoNoBanco(Situacao);
            break;
        } catch (const db::Error& e) {
            // The database server went away (stopped, restarted, network): the transaction died with the
            // attachment, so nothing of it stays; the connection attaches again at the next sending.
            if (!e.ConnectionLost()) throw;
            throw std::runtime_error(
                "Erro: a conexão com o banco de dados caiu e o pedido não foi gravado. Envie novamente.\n" +
                std::string(e.what()));
        } catch (const ConfirmacaoIncerta& c) {
            // Whether the commit got through is unknown: a new sending on this working set could store its
            // items twice. The session lets go of the table, so that the waiter picks it again and sees what
            // is stored.
            EsquecePedido();
            module_.SisCodigo_Pedido = 0;
            module_.SisCodigo_Mesa.clear();
            throw std::runtime_error("Erro: a conexão com o banco de dados caiu ao confirmar o pedido, que pode ter "
                                     "sido gravado ou não. Escolha a mesa de novo e confira o pedido antes de "
                                     "enviar.\n" + c.texto);
        } catch (const Conflito& c) {
            if (c.novoNumero && novoPedido_) {
                // The held number went to another process's order: take a new one.
                reservaPedido_.Release();
                novoPedido_ = false;
                module_.SisCodigo_Pedido = 0;
            }
            if (std::chrono::steady_clock::now() - inicio > TempoMaximo)
                throw std::runtime_error("Erro: a mesa está sendo gravada por outra sessão. Envie novamente.");
            Espera(tentativa);
        }
    }

    // Committed: the order stays recorded whatever the printing does. A printing that fails or stops ends
    // here, before the clean-up, so the caller shows no success message and the waiter can send again.
    const std::string pedido = std::to_string(module_.SisCodigo_Pedido);
    if (Situacao == "A")
        ImprimePedidoNaProducao(pedido);
    else
        ImprimirEspelhoConta(pedido);

    CDSProduto_Grid.EmptyDataSet();
    CDSDetalhesProduto.EmptyDataSet();
    EsquecePedido();
    module_.SisCodigo_Pedido = 0;
    module_.SisCodigo_Mesa.clear();
}

std::string TUniFrameGravaPedido::MesaNaoEncontrada() const {
    return "Mesa/Comanda " + module_.SisCodigo_Mesa + " não encontrada. Nada foi gravado.";
}

// One attempt: everything up to the commit, in one transaction. Raises Conflito to be tried again.
void TUniFrameGravaPedido::GravaPedidoNoBanco(const std::string& Situacao) {
    db::Connection& conexao = module_.SQLConectionFirebird;
    const std::string empresa = std::to_string(module_.SisCodigo_Empresa);
    const DateTime agora = DateTime::Now();
    const std::string hora = TimeToStr(agora);

    // The total.
    Totalizar();

    // The transaction; the turns on the company's row and on the day's ticket counter, when taken, are held
    // until the transaction has ended.
    db::RowTurn vezDaEmpresa, vezDoContador;
    Transacao transacao(conexao);
    try {
        // The table's row, locked until the commit: recordings of one table take turns here. Without it
        // nothing is written, and no number is taken.
        CDSGravaMesa.Close();
        CDSGravaMesa.CommandText =
            "SELECT * FROM MESA WHERE CODIGO_MESA = " + QuotedStr(module_.SisCodigo_Mesa) + " WITH LOCK";
        CDSGravaMesa.Open();
        if (CDSGravaMesa.IsEmpty()) throw std::runtime_error(MesaNaoEncontrada());
        const int pedidoDaMesa = CDSGravaMesa.FieldByName("CODIGO_PEDIDO").AsInteger();
        if ((novoPedido_ || module_.SisCodigo_Pedido == 0) && pedidoDaMesa > 0 &&
            pedidoDaMesa != module_.SisCodigo_Pedido) {
            // Another session opened an order on this table after this one picked it: add to that order
            // instead of taking the table away from it.
            reservaPedido_.Release();
            novoPedido_ = false;
            module_.SisCodigo_Pedido = pedidoDaMesa;
        }
        if (novoPedido_ || module_.SisCodigo_Pedido == 0) {
            {
                // New orders take turns on the company's row, and the number is read while the turn is held:
                // first among this process's sessions (a wait on the row's lock in the database ends in an
                // update conflict when the holder commits, and the whole recording would start again), then
                // in the database with other server processes.
                vezDaEmpresa = db::RowTurn::Take(conexao.Database(), "EMPRESA",
                                                 std::chrono::duration_cast<std::chrono::milliseconds>(TempoMaximo));
                if (!vezDaEmpresa.Held()) throw Conflito{};
                CDSTemp.Close();
                CDSTemp.CommandText =
                    "SELECT CODIGO_EMPRESA FROM EMPRESA WHERE CODIGO_EMPRESA = " + empresa + " WITH LOCK";
                CDSTemp.Open();
                CDSTemp.Close();
            }
            if (module_.SisCodigo_Pedido == 0) {
                // The order number: held for this session alone until its order is committed, and kept by the
                // session when a later step fails.
                reservaPedido_ = db::NumberReservation::Reserve(conexao.Database(), "PEDIDO", [&] {
                    return NovoCodigo("PEDIDO", "CODIGO_EMPRESA =" + empresa, "CODIGO_PEDIDO");
                });
                module_.SisCodigo_Pedido = static_cast<int>(reservaPedido_.Number());
                novoPedido_ = true;
            } else if (NovoCodigo("PEDIDO", "CODIGO_EMPRESA =" + empresa, "CODIGO_PEDIDO") > module_.SisCodigo_Pedido) {
                throw Conflito{true};   // the number held since a failed attempt was stored by another process
            }
        }
        const int n = module_.SisCodigo_Pedido;
        const std::string pedido = std::to_string(n);
        // And the order's head, which a printing of the order holds until its marks are stored: waiting for
        // it here, before any item is touched, keeps the two from waiting for each other.
        if (!novoPedido_) {
            CDSTemp.Close();
            CDSTemp.CommandText = "SELECT CODIGO_PEDIDO FROM PEDIDO WHERE CODIGO_EMPRESA = " + empresa +
                                  " AND CODIGO_PEDIDO = " + pedido + " WITH LOCK";
            CDSTemp.Open();
            CDSTemp.Close();
        }

        const std::vector<Entrada> entradas = Planeja(n);
        // The order's total: the working set's and that of the stored items kept beside it.
        Currency total = Total_Pedido;
        for (const Entrada& e : entradas) {
            if (e.linha > 0) continue;
            VaiPara(CDSCarregaPedido, e.indiceGravado);
            total += Arredonda(Currency::Multiply(CDSCarregaPedido.FieldByName("QTDADE_PRODUTO").AsCurrency(),
                                                  CDSCarregaPedido.FieldByName("VALOR_UNITARIO").AsCurrency()),
                               2, "A");
        }

        // The stored items go; the plan holds what is written back.
        ExecutaSQL("DELETE  FROM PEDIDO_PRODUTO WHERE CODIGO_EMPRESA = 1  AND CODIGO_PEDIDO = " + pedido);

        // The head.
        CDSGravaPedido.Close();
        CDSGravaPedido.CommandText =
            "SELECT * FROM PEDIDO WHERE CODIGO_EMPRESA = " + empresa + " AND CODIGO_PEDIDO = " + pedido;
        CDSGravaPedido.Open();

        // Its values.
        if (!CDSGravaPedido.IsEmpty()) {
            // A number that this session took for a new order is stored already: another process's order.
            if (novoPedido_) throw Conflito{true};
            const std::string T = TrocaCar(FloatToStr(total), ",", ".");
            const std::string onde = std::string(" WHERE A.CODIGO_EMPRESA = 1 ") + " AND A.CODIGO_PEDIDO = " + pedido;
            ExecutaSQL("UPDATE  PEDIDO A SET A.VALOR_BRUTO = " + T + onde);
            ExecutaSQL("UPDATE PEDIDO A SET A.VALOR_PEDIDO = " + T + onde);
            ExecutaSQL("UPDATE PEDIDO A SET A.VALOR_RECEBIDO = " + T + onde);
            ExecutaSQL("UPDATE PEDIDO A SET A.PEDIUCONTA_PEDIDO = " + QuotedStr(hora) + onde);
            if (Situacao == "X") ExecutaSQL("UPDATE PEDIDO A SET A.IMPRIMEFECHAMENTO_MESA = " + std::string("'S'") + onde);
        } else {
            NovaCabeca(Situacao, total, agora, hora);
            AplicaCabeca(true);
        }

        // Items and options.
        GravaItens(entradas);

        // The table names the order.
        CDSGravaMesa.Edit();
        CDSGravaMesa.FieldByName("CODIGO_EMPRESA").SetAsInteger(module_.SisCodigo_Empresa);
        CDSGravaMesa.FieldByName("CODIGO_PEDIDO").SetAsInteger(n);
        CDSGravaMesa.FieldByName("SITUACAO_MESA").SetAsString(entradas.empty() ? "L" : Situacao);
        CDSGravaMesa.Post();
        if (CDSGravaMesa.ApplyUpdates(0) != 0) web::Abort();

        // The day's ticket, when a product of the order asks for one and the order has none. The day's
        // counter is one row for every recording of the shop: it is taken last, so that recordings hold it
        // only for the ticket's two writes and the commit.
        vezDoContador = GravaSenha(entradas, agora);

        // Commit.
        try {
            transacao.Commit();
        } catch (const db::Error& e) {
            if (e.ConnectionLost()) throw ConfirmacaoIncerta{e.what()};
            throw;
        }

        // The working set's rows are now these stored items; the number is stored and needs no holding.
        pedidoGravado_ = n;
        itensGravados_.assign(static_cast<std::size_t>(CDSProduto_Grid.RecordCount()), 0);
        for (std::size_t i = 0; i < entradas.size(); ++i)
            if (entradas[i].linha > 0) itensGravados_[static_cast<std::size_t>(entradas[i].linha - 1)] = static_cast<int>(i + 1);
        reservaPedido_.Release();
        novoPedido_ = false;
    } catch (const db::Error& e) {
        if (EhConflito(e)) throw Conflito{};
        throw;
    }
}

// What the recording writes, in order: the stored items (replaced by this session's version where it
// holds one, kept as stored otherwise), then this session's rows that no stored item stands for.
std::vector<TUniFrameGravaPedido::Entrada> TUniFrameGravaPedido::Planeja(int n) {
    const std::string empresa = std::to_string(module_.SisCodigo_Empresa);
    const std::string pedido = std::to_string(n);

    // A new order has nothing stored yet.
    CDSCarregaPedido.Close();
    CDSCarregaDetalhes.Close();
    if (!novoPedido_) {
        CDSCarregaPedido.CommandText = "SELECT * FROM PEDIDO_PRODUTO WHERE CODIGO_EMPRESA = " + empresa +
                                       " AND CODIGO_PEDIDO = " + pedido + " ORDER BY PEDIDO_ITEM";
        CDSCarregaPedido.Open();
        CDSCarregaDetalhes.CommandText = "SELECT * FROM PEDIDO_PRODUTODET WHERE CODIGO_EMPRESA = " + empresa +
                                         " AND CODIGO_PEDIDO = " + pedido + " ORDER BY PEDIDO_ITEM, CODIGO_DETALHE";
        CDSCarregaDetalhes.Open();
    }

    // Stored item -> working set row (from 1), for the rows that stand for stored items of this order.
    std::map<int, int> linhaDoGravado;
    const int linhas = CDSProduto_Grid.RecordCount();
    if (pedidoGravado_ == n)
        for (std::size_t r = 0; r < itensGravados_.size() && static_cast<int>(r) < linhas; ++r)
            if (itensGravados_[r] > 0) linhaDoGravado[itensGravados_[r]] = static_cast<int>(r) + 1;

    std::vector<Entrada> entradas;
    std::vector<bool> colocada(static_cast<std::size_t>(linhas) + 1, false);
    int indice = 0;
    if (CDSCarregaPedido.Active()) {
        for (CDSCarregaPedido.First(); !CDSCarregaPedido.Eof(); CDSCarregaPedido.Next(), ++indice) {
            Entrada e;
            e.gravado = CDSCarregaPedido.FieldByName("PEDIDO_ITEM").AsInteger();
            e.indiceGravado = indice;
            e.produto = CDSCarregaPedido.FieldByName("CODIGO_PRODUTO").AsInteger();
            e.marcaGravada = Trim(CDSCarregaPedido.FieldByName("IMPRIME_PEDIDOPRODUTO").AsString());
            const auto l = linhaDoGravado.find(e.gravado);
            if (l != linhaDoGravado.end()) {
                e.linha = l->second;
                colocada[static_cast<std::size_t>(e.linha)] = true;
            }
            entradas.push_back(e);
        }
    }
    int r = 0;
    for (CDSProduto_Grid.First(); !CDSProduto_Grid.Eof(); CDSProduto_Grid.Next()) {
        ++r;
        if (colocada[static_cast<std::size_t>(r)]) continue;
        Entrada e;
        e.linha = r;
        entradas.push_back(e);
    }
    // The product of each row entry, as the working set holds it.
    r = 0;
    std::map<int, int> produtoDaLinha;
    for (CDSProduto_Grid.First(); !CDSProduto_Grid.Eof(); CDSProduto_Grid.Next())
        produtoDaLinha[++r] = CDSProduto_Grid.FieldByName("Codigo_Produto").AsInteger();
    for (Entrada& e : entradas)
        if (e.linha > 0) e.produto = produtoDaLinha[e.linha];
    return entradas;
}

void TUniFrameGravaPedido::NovaCabeca(const std::string& Situacao, Currency total, const DateTime& agora,
                                      const std::string& hora) {
    std::string nomeCliente, cpfCliente, nomeVendedor;
    CDSTemp.Close();
    CDSTemp.CommandText = " SELECT * FROM CLIENTE WHERE CODIGO_CLIENTE = " + std::to_string(module_.ConfigVenda_ClientePadrao);
    CDSTemp.Open();
    if (!CDSTemp.IsEmpty()) {
        nomeCliente = CDSTemp.FieldByName("NOME_CLIENTE").AsString();
        cpfCliente = CDSTemp.FieldByName("CPF_CLIENTE").AsString();
    }
    CDSTemp.Close();
    CDSTemp.CommandText =
        " SELECT * FROM VENDEDOR WHERE CODIGO_VENDEDOR = " + std::to_string(module_.ConfigVenda_VendedorPadrao);
    CDSTemp.Open();
    if (!CDSTemp.IsEmpty()) nomeVendedor = CDSTemp.FieldByName("NOME_VENDEDOR").AsString();

    CDSGravaPedido.Append();
    auto campo = [&](const char* nome) -> db::Field& { return CDSGravaPedido.FieldByName(nome); };
    campo("CODIGO_EMPRESA").SetAsInteger(1);
    campo("CODIGO_PEDIDO").SetAsInteger(module_.SisCodigo_Pedido);
    campo("HORA_PEDIDO").SetAsString(hora);
    campo("CODIGO_CLIENTE").SetAsInteger(module_.ConfigVenda_ClientePadrao);
    campo("NOME_CLIENTE").SetAsString(nomeCliente);
    campo("CPF_CLIENTE").SetAsString(cpfCliente);
    campo("CODIGO_CAIXA").SetAsInteger(module_.SisCaixa_Padrao);
    campo("CODIGO_CONDPAGAMENTO").SetAsInteger(1);
    if (Situacao == "X") campo("IMPRIMEFECHAMENTO_MESA").SetAsString("S");
    campo("TIPO_PEDIDO").SetAsString("V");
    campo("CODIGO_VENDEDOR").SetAsInteger(module_.ConfigVenda_VendedorPadrao);
    campo("NOME_VENDEDOR").SetAsString(nomeVendedor);
    campo("DATA_PEDIDO").SetAsDateTime(agora);
    campo("NUMPESSOAS_PEDIDO").SetAsInteger(1);
    campo("VALOR_BRUTO").SetAsCurrency(total);
    campo("VALOR_PEDIDO").SetAsCurrency(total);
    campo("VALOR_RECEBIDO").SetAsCurrency(total);
    campo("VALOR_DESCONTO").SetAsCurrency(Currency());
    campo("VALOR_TROCO").SetAsCurrency(Currency());
    if (Situacao == "X") campo("PEDIUCONTA_PEDIDO").SetAsString(hora);
    campo("STATUS_PEDIDO").SetAsString("P");
    campo("CODIGO_MESA").SetAsString(module_.SisCodigo_Mesa);
    CDSGravaPedido.Post();
}

// Writes the head's pending change. A refused row or an error ends the recording with "Erro: " and its text;
// a new head whose number another process stored meanwhile is tried again under a new number.
void TUniFrameGravaPedido::AplicaCabeca(bool nova) {
    int falhas = 0;
    try {
        falhas = CDSGravaPedido.ApplyUpdates(0);
    } catch (const db::Error& e) {
        if (EhConflito(e)) throw Conflito{};
        if (nova && novoPedido_ && EhChaveDuplicada(e)) throw Conflito{true};
        throw std::runtime_error(std::string("Erro: ") + e.what());
    }
    if (falhas != 0) throw std::runtime_error(std::string("Erro: ") + web::EAbort().what());
}

db::RowTurn TUniFrameGravaPedido::GravaSenha(const std::vector<Entrada>& entradas, const DateTime& agora) {
    // Does a product of the order ask for a ticket? One look-up for all of them.
    std::set<int> produtos;
    for (const Entrada& e : entradas) produtos.insert(e.produto);
    if (produtos.empty()) return {};
    std::string lista;
    for (int p : produtos) lista += (lista.empty() ? "" : ",") + std::to_string(p);
    CDSTemp.Close();
    CDSTemp.CommandText = "SELECT COUNT(*) AS SENHAS FROM PRODUTO WHERE SENHA_PRODUTO = 'S' AND CODIGO_PRODUTO IN (" +
                          lista + ")";
    CDSTemp.Open();
    const std::string GeraSenhaProduto = CDSTemp.FieldByName("SENHAS").AsInteger() > 0 ? "S" : "N";
    CDSTemp.Close();
    if (GeraSenhaProduto != "S") return {};

    // The head as it stands now, with the values just written.
    CDSGravaPedido.Close();
    CDSGravaPedido.CommandText = "SELECT * FROM PEDIDO WHERE CODIGO_EMPRESA = " +
                                 std::to_string(module_.SisCodigo_Empresa) +
                                 " AND CODIGO_PEDIDO = " + std::to_string(module_.SisCodigo_Pedido);
    CDSGravaPedido.Open();
    if (CDSGravaPedido.FieldByName("SENHA_PEDIDO").AsInteger() >= 1) return {};

    // The counter's turn among this process's sessions, held by the caller until the commit has ended.
    db::RowTurn vez = db::RowTurn::Take(module_.SQLConectionFirebird.Database(), "SENHAPDV",
                                        std::chrono::duration_cast<std::chrono::milliseconds>(TempoMaximo));
    if (!vez.Held()) throw Conflito{};

    CDSSenha.Close();
    CDSSenha.CommandText = "SELECT * FROM SENHAPDV A WHERE DATA_SENHAPDV = " + QuotedStr(TrocaCar(DateToStr(agora), "/", "."));
    CDSSenha.Open();
    if (!CDSSenha.IsEmpty()) {
        CDSSenha.Edit();
        CDSSenha.FieldByName("NUMERO_SENHAPDV").SetAsInteger(CDSSenha.FieldByName("NUMERO_SENHAPDV").AsInteger() + 1);
    } else {
        CDSSenha.Append();
        CDSSenha.FieldByName("DATA_SENHAPDV").SetAsDateTime(agora);
        CDSSenha.FieldByName("NUMERO_SENHAPDV").SetAsInteger(1);
    }
    CDSSenha.Post();
    // The order gets only a number that the counter recorded: a counter that another recording moved on, or
    // a day that another one started meanwhile, means trying again.
    try {
        if (CDSSenha.ApplyUpdates(0) != 0) throw Conflito{};
    } catch (const db::Error& e) {
        if (EhConflito(e) || EhChaveDuplicada(e)) throw Conflito{};
        throw;
    }

    CDSGravaPedido.Edit();
    CDSGravaPedido.FieldByName("SENHA_PEDIDO").SetAsInteger(CDSSenha.FieldByName("NUMERO_SENHAPDV").AsInteger());
    CDSGravaPedido.Post();
    AplicaCabeca(false);
    return vez;
}

void TUniFrameGravaPedido::GravaItens(const std::vector<Entrada>& entradas) {
    const std::string empresa = std::to_string(module_.SisCodigo_Empresa);
    const std::string pedido = std::to_string(module_.SisCodigo_Pedido);

    // The order's options are written anew with its items; those of item numbers beyond the new items would
    // otherwise join items added later under those numbers.
    ExecutaSQL("DELETE  FROM PEDIDO_PRODUTODET WHERE CODIGO_EMPRESA = " + empresa + " AND CODIGO_PEDIDO = " + pedido);

    // The order holds no item since the deletion of the old ones (and the table's lock keeps other recordings
    // out): every item is appended, numbered from 1, and all are written by one apply.
    CDSGravaPedido_Produto.Close();
    CDSGravaPedido_Produto.CommandText =
        "SELECT * FROM PEDIDO_PRODUTO WHERE CODIGO_EMPRESA = " + empresa + " AND CODIGO_PEDIDO = " + pedido;
    CDSGravaPedido_Produto.Open();
    struct Opcao { int produto; Currency valor; };
    std::map<std::pair<int, int>, Opcao> opcoes;   // (item, option) -> the last choice of it
    int Qtade_Item = 0;
    for (const Entrada& e : entradas) {
        ++Qtade_Item;
        CDSGravaPedido_Produto.Append();
        auto item = [&](const char* nome) -> db::Field& { return CDSGravaPedido_Produto.FieldByName(nome); };
        item("CODIGO_EMPRESA").SetAsInteger(module_.SisCodigo_Empresa);
        item("CODIGO_PEDIDO").SetAsInteger(module_.SisCodigo_Pedido);
        item("PEDIDO_ITEM").SetAsInteger(Qtade_Item);
        if (e.linha > 0) {
            VaiPara(CDSProduto_Grid, e.linha - 1);
            auto grid = [&](const char* nome) -> db::Field& { return CDSProduto_Grid.FieldByName(nome); };
            const double quantidade = grid("Qtdade_Produto").AsFloat();
            const Currency unitario = grid("Valor_Unitario").AsCurrency();
            // An item whose ticket came out stays printed, whatever an older copy of it says.
            const std::string marca = e.marcaGravada == "N" ? "N" : grid("IMPRIME_PEDIDOPRODUTO").AsString();
            item("IMPRIME_PEDIDOPRODUTO").SetAsString(marca);
            item("CODIGO_PRODUTO").SetAsInteger(grid("Codigo_Produto").AsInteger());
            item("REFERENCIA_PRODUTO").SetAsString(grid("Referencia_Produto").AsString());
            item("NOME_PRODUTO").SetAsString(grid("Nome_Produto").AsString());
            item("UNIDADE_PRODUTO").SetAsString(grid("Unidade_Produto").AsString());
            item("QTDADE_PRODUTO").SetAsFloat(quantidade);
            item("VALOR_UNITARIO").SetAsCurrency(unitario);
            item("VALOR_TOTAL").SetAsCurrency(
                Arredonda(Currency::Multiply(Currency::FromDouble(quantidade), unitario), 2, "A"));
            item("CODIGO_VENDEDOR").SetAsInteger(module_.ConfigVenda_VendedorPadrao);
            item("CODIGO_IMPRESSORA").SetAsInteger(grid("CODIGO_IMPRESSORA").AsInteger());
            item("HORA_PEDIDOPRODUTO").SetAsString(grid("HORA_PEDIDOPRODUTO").AsString());
            item("OBS_PEDIDOPRODUTO").SetAsString(grid("OBS_PEDIDOPRODUTO").AsString());
            item("DESCRATEIO_PRODUTO").SetAsCurrency(Currency());
            item("LIQUIDO_PRODUTO").SetAsCurrency(Currency());
            item("CODIGO_MESA").SetAsString(module_.SisCodigo_Mesa);
            // Its options, under the row's Item.
            const int chave = grid("Item").AsInteger();
            for (CDSDetalhesProduto.First(); !CDSDetalhesProduto.Eof(); CDSDetalhesProduto.Next())
                if (CDSDetalhesProduto.FieldByName("ITEM").AsInteger() == chave)
                    opcoes[{Qtade_Item, CDSDetalhesProduto.FieldByName("CODIGO_DETALHE").AsInteger()}] =
                        Opcao{CDSDetalhesProduto.FieldByName("CODIGO_PRODUTO").AsInteger(),
                              CDSDetalhesProduto.FieldByName("VALOR_DETALHE").AsCurrency()};
        } else {
            // Another session's item, as it stored it, with its stored options.
            VaiPara(CDSCarregaPedido, e.indiceGravado);
            for (int f = 0; f < CDSCarregaPedido.FieldCount(); ++f) {
                db::Field& de = CDSCarregaPedido.Fields(f);
                if (SameText(de.FieldName(), "CODIGO_EMPRESA") || SameText(de.FieldName(), "CODIGO_PEDIDO") ||
                    SameText(de.FieldName(), "PEDIDO_ITEM"))
                    continue;
                if (db::Field* para = CDSGravaPedido_Produto.FindField(de.FieldName())) CopiaValor(de, *para);
            }
            for (CDSCarregaDetalhes.First(); !CDSCarregaDetalhes.Eof(); CDSCarregaDetalhes.Next())
                if (CDSCarregaDetalhes.FieldByName("PEDIDO_ITEM").AsInteger() == e.gravado)
                    opcoes[{Qtade_Item, CDSCarregaDetalhes.FieldByName("CODIGO_DETALHE").AsInteger()}] =
                        Opcao{CDSCarregaDetalhes.FieldByName("CODIGO_PRODUTO").AsInteger(),
                              CDSCarregaDetalhes.FieldByName("VALOR_PRODUTODET").AsCurrency()};
        }
        CDSGravaPedido_Produto.Post();
    }
    if (CDSGravaPedido_Produto.ApplyUpdates(0) != 0) web::Abort();

    // One row per option code of an item; an option chosen twice is stored once.
    CDSGravaPedido_ProdutoDet.Close();
    CDSGravaPedido_ProdutoDet.CommandText =
        "SELECT * FROM PEDIDO_PRODUTODET WHERE CODIGO_EMPRESA = " + empresa + " AND CODIGO_PEDIDO = " + pedido;
    CDSGravaPedido_ProdutoDet.Open();
    for (const auto& [chave, o] : opcoes) {
        CDSGravaPedido_ProdutoDet.Append();
        auto det = [&](const char* nome) -> db::Field& { return CDSGravaPedido_ProdutoDet.FieldByName(nome); };
        det("CODIGO_EMPRESA").SetAsInteger(module_.SisCodigo_Empresa);
        det("CODIGO_PEDIDO").SetAsInteger(module_.SisCodigo_Pedido);
        det("PEDIDO_ITEM").SetAsInteger(chave.first);
        det("CODIGO_DETALHE").SetAsInteger(chave.second);
        det("CODIGO_PRODUTO").SetAsInteger(o.produto);
        det("VALOR_PRODUTODET").SetAsCurrency(o.valor);
        CDSGravaPedido_ProdutoDet.Post();
    }
    // An option that cannot be written stops the recording like its item: no order goes out without it.
    if (CDSGravaPedido_ProdutoDet.ApplyUpdates(0) != 0) web::Abort();
}

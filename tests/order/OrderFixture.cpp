/*
 * The order tests' fixture. SetUp extends the ticket tests' shop with session fields, free tables
 * 20 to 29, seller 4 and a price on option 2 of product 10. PickTable and AddItem fill the frame's
 * working set the way the table and item screens do. PickTable must come first, since it empties
 * both sets and sets the module's table. Scalar, Items, Stored and WorkingSet turn database rows
 * or the working set into text, so tests can compare snapshots taken before and after a recording.
 */
#include "OrderFixture.h"

#include <cstdio>

#include "common/funcoes.h"
#include "platform/db/ClientDataSet.h"

namespace order_test {

void OrderTest::SetUp() {
    // The base SetUp must run first, because module and the database it prepares are used by Login
    // and Sql.
    TicketsTest::SetUp();
    Login(*module);
    // Each row uses the number as both IDMESA and CODIGO_MESA, with order 0 and situation 'L'.
    for (int mesa = 20; mesa <= 29; ++mesa)
        Sql("INSERT INTO MESA (IDMESA, CODIGO_EMPRESA, CODIGO_MESA, NOME_MESA, CODIGO_PEDIDO, SITUACAO_MESA) VALUES (" +
            std::to_string(mesa) + ", 1, '" + std::to_string(mesa) + "', 'Mesa " + std::to_string(mesa) + "', 0, 'L')");
    Sql("INSERT INTO VENDEDOR (CODIGO_VENDEDOR, NOME_VENDEDOR) VALUES (4, 'Bruno Lima')");
    // Gives option 2 of product 10 the price 2.5, matching the "2,5" that AddItem writes for that
    // option.
    Sql("UPDATE PRODUTO_DETALHE SET VALOR_DETALHE = 2.5 WHERE CODIGO_PRODUTO = 10 AND CODIGO_DETALHE = 2");
}

// Only sets session fields: company 1, cash 1, client 1, seller 3, and the test desk printer. No
// connection is opened.
void OrderTest::Login(TUniMainModule& m) {
    m.SisCodigo_Empresa = 1;
    m.SisCaixa_Padrao = 1;
    m.ConfigVenda_ClientePadrao = 1;
    m.ConfigVenda_VendedorPadrao = 3;
    m.SisImpressoraPDV_Caixa = tickets_test::TestPrinters().deskName;
}

void OrderTest::PickTable(TUniMainModule& m, TUniFrameGravaPedido& f, int idMesa) {
    // Both sets are emptied so rows from a previously picked table cannot carry over into this
    // one.
    f.CDSProduto_Grid.EmptyDataSet();
    f.CDSDetalhesProduto.EmptyDataSet();
    m.SisCodigo_Mesa = std::to_string(idMesa);
    m.SisID_Mesa = idMesa;
    // This is reset to 0 before loading. The recording tests show CarregarPedidoMesa then sets it
    // to the table's stored order, e.g. 42, or leaves 0 for a free table.
    m.SisCodigo_Pedido = 0;
    f.CarregarPedidoMesa();
}

void OrderTest::AddItem(TUniFrameGravaPedido& f, int produto, const std::string& nome, double qtd,
                        const std::string& unit, const std::string& obs, std::vector<int> opcoes) {
    db::MemTable& g = f.CDSProduto_Grid;
    // Item numbers continue from the row count: with two rows already present, the new row is item
    // 3.
    const int item = g.RecordCount() + 1;
    const Currency unitario = Currency::Parse(unit);
    g.Append();
    g.FieldByName("Item").SetAsInteger(item);
    g.FieldByName("Codigo_Produto").SetAsInteger(produto);
    g.FieldByName("Referencia_Produto").SetAsString("R" + std::to_string(produto));
    g.FieldByName("Nome_Produto").SetAsString(nome);
    g.FieldByName("Unidade_Produto").SetAsString("UN");
    g.FieldByName("Qtdade_Produto").SetAsFloat(qtd);
    g.FieldByName("Valor_Unitario").SetAsCurrency(unitario);
    g.FieldByName("ValorTotal_Item").SetAsCurrency(
        Arredonda(Currency::Multiply(Currency::FromDouble(qtd), unitario), 2, "A"));
    g.FieldByName("CODIGO_IMPRESSORA").SetAsInteger(1);
    // The entry's time, as item entry writes it; to the millisecond, so that items entered by a test in
    // quick succession are told apart as a waiter's entries are, seconds apart.
    const DateTime agora = DateTime::Now();
    char hora[40];
    // The modulo on each field caps its digits at the format's width, giving e.g. "14:05:09.042".
    std::snprintf(hora, sizeof hora, "%02d:%02d:%02d.%03d", agora.hour % 100, agora.minute % 100, agora.second % 100,
                  agora.millisecond % 1000);
    g.FieldByName("HORA_PEDIDOPRODUTO").SetAsString(hora);
    g.FieldByName("OBS_PEDIDOPRODUTO").SetAsString(obs);
    g.FieldByName("IMPRIME_PEDIDOPRODUTO").SetAsString("S");
    g.Post();
    for (int o : opcoes) {
        f.CDSDetalhesProduto.Append();
        f.CDSDetalhesProduto.FieldByName("CODIGO_DETALHE").SetAsInteger(o);
        // Option 2 gets its price as comma-decimal text and every other option gets "0". ITEM ties
        // each option to the row just posted.
        f.CDSDetalhesProduto.FieldByName("VALOR_DETALHE").SetAsString(o == 2 ? "2,5" : "0");
        f.CDSDetalhesProduto.FieldByName("ITEM").SetAsInteger(item);
        f.CDSDetalhesProduto.FieldByName("CODIGO_PRODUTO").SetAsInteger(produto);
        f.CDSDetalhesProduto.Post();
    }
    // Totalizar runs after the options are added, so the frame's totals see both the new row and
    // its options.
    f.Totalizar();
}

std::string OrderTest::Scalar(const std::string& sql) {
    db::ClientDataSet ds(module->SQLConectionFirebird);
    ds.CommandText = sql;
    ds.Open();
    return ds.IsEmpty() ? "<none>" : ds.Fields(0).IsNull() ? "<null>" : ds.Fields(0).AsString();
}

std::vector<std::string> OrderTest::Items(int pedido) {
    db::ClientDataSet ds(module->SQLConectionFirebird);
    ds.CommandText = "SELECT * FROM PEDIDO_PRODUTO WHERE CODIGO_PEDIDO = " + std::to_string(pedido) +
                     " ORDER BY PEDIDO_ITEM";
    ds.Open();
    db::ClientDataSet det(module->SQLConectionFirebird);
    std::vector<std::string> out;
    for (ds.First(); !ds.Eof(); ds.Next()) {
        std::string line = ds.FieldByName("PEDIDO_ITEM").AsString() + ":" + ds.FieldByName("CODIGO_PRODUTO").AsString() +
                           ":" + ds.FieldByName("NOME_PRODUTO").AsString() + ":" +
                           ds.FieldByName("QTDADE_PRODUTO").AsString() + ":" + ds.FieldByName("VALOR_UNITARIO").AsString() +
                           ":" + ds.FieldByName("VALOR_TOTAL").AsString() + ":" +
                           ds.FieldByName("IMPRIME_PEDIDOPRODUTO").AsString() + ":" +
                           ds.FieldByName("CODIGO_VENDEDOR").AsString();
        // The det query is reopened for each item, appending options in CODIGO_DETALHE order, e.g.
        // "1:10:Feijoada Média:2:40:80:N:3 [1=0] [2=2,5]".
        det.CommandText = "SELECT * FROM PEDIDO_PRODUTODET WHERE CODIGO_PEDIDO = " + std::to_string(pedido) +
                          " AND PEDIDO_ITEM = " + ds.FieldByName("PEDIDO_ITEM").AsString() + " ORDER BY CODIGO_DETALHE";
        det.Open();
        for (det.First(); !det.Eof(); det.Next())
            line += " [" + det.FieldByName("CODIGO_DETALHE").AsString() + "=" +
                    det.FieldByName("VALOR_PRODUTODET").AsString() + "]";
        out.push_back(line);
    }
    return out;
}

std::string OrderTest::Stored() {
    std::string out;
    // Every query is ordered by its keys, so two snapshots of the same rows compare equal whatever
    // order the database returns them in.
    const char* queries[] = {
        "SELECT * FROM PEDIDO ORDER BY CODIGO_EMPRESA, CODIGO_PEDIDO",
        "SELECT * FROM PEDIDO_PRODUTO ORDER BY CODIGO_EMPRESA, CODIGO_PEDIDO, PEDIDO_ITEM",
        "SELECT * FROM PEDIDO_PRODUTODET ORDER BY CODIGO_EMPRESA, CODIGO_PEDIDO, PEDIDO_ITEM, CODIGO_DETALHE",
        "SELECT * FROM SENHAPDV ORDER BY DATA_SENHAPDV",
        "SELECT IDMESA, CODIGO_EMPRESA, CODIGO_MESA, CODIGO_PEDIDO, SITUACAO_MESA FROM MESA ORDER BY IDMESA",
    };
    for (const char* q : queries) {
        db::ClientDataSet ds(module->SQLConectionFirebird);
        ds.CommandText = q;
        ds.Open();
        for (ds.First(); !ds.Eof(); ds.Next()) {
            for (int i = 0; i < ds.FieldCount(); ++i) out += ds.Fields(i).AsString() + "|";
            out += "\n";
        }
        // "--" closes each table's block, so an empty table still leaves a mark and the blocks
        // cannot run together.
        out += "--\n";
    }
    return out;
}

std::string OrderTest::WorkingSet(TUniFrameGravaPedido& f) {
    std::string out;
    // Both sets are walked through the db::DataSet base. Walking leaves each set's cursor at its
    // end.
    for (db::DataSet* ds : {static_cast<db::DataSet*>(&f.CDSProduto_Grid), static_cast<db::DataSet*>(&f.CDSDetalhesProduto)}) {
        for (ds->First(); !ds->Eof(); ds->Next()) {
            for (int i = 0; i < ds->FieldCount(); ++i) out += ds->Fields(i).AsString() + "|";
            out += "\n";
        }
        out += "--\n";
    }
    return out;
}

}  // namespace order_test

// The order working set: loading the stored order of the session's table, and the total.
#include <map>
#include <string>

#include "common/Regional.h"
#include "common/funcoes.h"
#include "ordering/UFrameGravaPedido.h"

void TUniFrameGravaPedido::CarregarPedidoMesa() {
    const std::string empresa = std::to_string(module_.SisCodigo_Empresa);

    CDSTemp.Close();
    CDSTemp.CommandText = "SELECT * FROM MESA WHERE IDMESA = " + std::to_string(module_.SisID_Mesa);
    CDSTemp.Open();
    // The session now works on the table's order: a number held for an order never stored is let go.
    EsquecePedido();
    module_.SisCodigo_Pedido = CDSTemp.FieldByName("CODIGO_PEDIDO").AsInteger();
    module_.SisSituacao_Mesa = CDSTemp.FieldByName("SITUACAO_MESA").AsString();

    // Every stored item, in its stored order, also one whose product row is gone: the recording writes the
    // working set back as the whole order, so an item left out here would be lost.
    CDSCarregaPedido.Close();
    CDSCarregaPedido.CommandText =
        "SELECT A.*, B.*, P.* , B.CODIGO_VENDEDOR AS COD_VENDEDOR FROM PEDIDO A "
        " LEFT JOIN PEDIDO_PRODUTO B ON (B.CODIGO_EMPRESA = A.CODIGO_EMPRESA) "
        " AND (B.CODIGO_PEDIDO = A.CODIGO_PEDIDO) "
        " LEFT JOIN PRODUTO P ON (P.CODIGO_PRODUTO = B.CODIGO_PRODUTO) "
        " WHERE A.CODIGO_EMPRESA = " + empresa +
        " AND A.CODIGO_PEDIDO = " + std::to_string(module_.SisCodigo_Pedido) +
        " AND B.PEDIDO_ITEM IS NOT NULL ORDER BY B.PEDIDO_ITEM";
    CDSCarregaPedido.Open();

    CDSCarregaPedido.First();
    const int cliente = CDSCarregaPedido.FieldByName("CODIGO_CLIENTE").AsInteger();
    if (cliente > 0) module_.SisCodigo_Cliente = cliente;
    module_.SisQuantidadePessoas_Mesa = CDSCarregaPedido.FieldByName("NUMPESSOAS_PEDIDO").AsInteger();

    CDSProduto_Grid.EmptyDataSet();
    CDSDetalhesProduto.EmptyDataSet();
    std::map<int, int> itemDoGravado;   // stored PEDIDO_ITEM -> Item given here
    int item = 0;
    for (CDSCarregaPedido.First(); !CDSCarregaPedido.Eof(); CDSCarregaPedido.Next()) {
        auto campo = [&](const char* nome) -> db::Field& { return CDSCarregaPedido.FieldByName(nome); };
        const int produto = campo("CODIGO_PRODUTO").AsInteger();
        ++item;
        CDSProduto_Grid.Append();
        auto grid = [&](const char* nome) -> db::Field& { return CDSProduto_Grid.FieldByName(nome); };
        grid("Item").SetAsInteger(item);
        grid("Codigo_Produto").SetAsInteger(produto);
        grid("Referencia_Produto").SetAsString(campo("REFERENCIA_PRODUTO").AsString());
        grid("Nome_Produto").SetAsString(campo("NOME_PRODUTO").AsString());
        grid("Unidade_Produto").SetAsString(campo("UNIDADE_PRODUTO").AsString());
        grid("CODIGO_VENDEDOR").SetAsInteger(campo("COD_VENDEDOR").AsInteger());
        grid("CODIGO_IMPRESSORA").SetAsInteger(campo("CODIGO_IMPRESSORA").AsInteger());
        grid("HORA_PEDIDOPRODUTO").SetAsString(campo("HORA_PEDIDOPRODUTO").AsString());
        grid("OBS_PEDIDOPRODUTO").SetAsString(campo("OBS_PEDIDOPRODUTO").AsString());
        grid("IMPRIME_PEDIDOPRODUTO").SetAsString(campo("IMPRIME_PEDIDOPRODUTO").AsString());

        CDSTemp.Close();
        CDSTemp.CommandText = "SELECT * FROM PRODUTO WHERE CODIGO_PRODUTO = " + std::to_string(produto);
        CDSTemp.Open();
        if (!CDSTemp.IsEmpty()) {
            grid("Codigo_TipoTributacao").SetAsInteger(CDSTemp.FieldByName("CODIGO_TIPOTRIBUTACAO").AsInteger());
            grid("PERCTRIBUT_PRODUTO").SetAsFloat(CDSTemp.FieldByName("PERCTRIBUT_PRODUTO").AsFloat());
        }

        grid("Qtdade_Produto").SetAsFloat(campo("QTDADE_PRODUTO").AsFloat());
        grid("Valor_Unitario").SetAsCurrency(campo("VALOR_UNITARIO").AsCurrency());
        grid("ValorTotal_Item").SetAsCurrency(campo("VALOR_TOTAL").AsCurrency());
        CDSProduto_Grid.Post();
        itemDoGravado[campo("PEDIDO_ITEM").AsInteger()] = item;
    }

    // The stored options of the loaded items, under the Item numbers given above.
    if (item > 0) {
        CDSCarregaDetalhes.Close();
        CDSCarregaDetalhes.CommandText =
            "SELECT A.*, B.DESCRICAO_DETALHE, B.TIPO_DETALHE FROM PEDIDO_PRODUTODET A "
            " LEFT JOIN PRODUTO_DETALHE B ON (B.CODIGO_PRODUTO = A.CODIGO_PRODUTO) "
            " AND (B.CODIGO_DETALHE = A.CODIGO_DETALHE) "
            " WHERE A.CODIGO_EMPRESA = " + empresa +
            " AND A.CODIGO_PEDIDO = " + std::to_string(module_.SisCodigo_Pedido) +
            " ORDER BY A.PEDIDO_ITEM, A.CODIGO_DETALHE";
        CDSCarregaDetalhes.Open();
        for (CDSCarregaDetalhes.First(); !CDSCarregaDetalhes.Eof(); CDSCarregaDetalhes.Next()) {
            auto campo = [&](const char* nome) -> db::Field& { return CDSCarregaDetalhes.FieldByName(nome); };
            const auto dono = itemDoGravado.find(campo("PEDIDO_ITEM").AsInteger());
            if (dono == itemDoGravado.end()) continue;   // an option of no stored item
            CDSDetalhesProduto.Append();
            auto det = [&](const char* nome) -> db::Field& { return CDSDetalhesProduto.FieldByName(nome); };
            det("CODIGO_DETALHE").SetAsInteger(campo("CODIGO_DETALHE").AsInteger());
            det("DESCRICAO_DETALHE").SetAsString(campo("DESCRICAO_DETALHE").AsString());
            det("VALOR_DETALHE").SetAsCurrency(campo("VALOR_PRODUTODET").AsCurrency());
            det("TIPO_DETALHE").SetAsString(campo("TIPO_DETALHE").AsString());
            det("ITEM").SetAsInteger(dono->second);
            det("CODIGO_PRODUTO").SetAsInteger(campo("CODIGO_PRODUTO").AsInteger());
            CDSDetalhesProduto.Post();
        }
        CDSCarregaDetalhes.Close();
    }

    pedidoGravado_ = module_.SisCodigo_Pedido;
    itensGravados_.assign(itemDoGravado.size(), 0);
    for (const auto& [gravado, posicao] : itemDoGravado) itensGravados_[posicao - 1] = gravado;
    CDSProduto_Grid.Last();
}

void TUniFrameGravaPedido::Totalizar() {
    UnimListProdutos->Clear();
    Total_Pedido = Currency();
    for (CDSProduto_Grid.First(); !CDSProduto_Grid.Eof(); CDSProduto_Grid.Next()) {
        auto grid = [&](const char* nome) -> db::Field& { return CDSProduto_Grid.FieldByName(nome); };
        const double quantidade = grid("Qtdade_Produto").AsFloat();
        const Currency unitario = grid("Valor_Unitario").AsCurrency();
        Total_Pedido += Arredonda(Currency::Multiply(Currency::FromDouble(quantidade), unitario), 2, "A");
        UnimListProdutos->Items.push_back(
            std::to_string(grid("Codigo_Produto").AsInteger()) + " - " + grid("Nome_Produto").AsString() +
            " [ QTD: " + FormatFloat("##0.00##", quantidade) + " X R$ " + FormatFloat("###,##0.00", unitario) +
            " = R$ " + FormatFloat("###,##0.00", grid("ValorTotal_Item").AsCurrency()) + " ]");
    }
    UnimLabelTotal_Pedido->Caption = "R$" + FormatFloat("###,##0.00", Total_Pedido);
}

bool TUniFrameGravaPedido::TemItensNaoEnviados() const {
    return CDSProduto_Grid.RecordCount() > static_cast<int>(itensGravados_.size());
}

// The session no longer works on an order of the working set: what the load or the last commit knew of
// the stored items is dropped, and a number held for an order that was never stored is let go.
void TUniFrameGravaPedido::EsquecePedido() {
    pedidoGravado_ = 0;
    itensGravados_.clear();
    reservaPedido_.Release();
    novoPedido_ = false;
}

// The order working set: its tables as created, the load of a table's stored order, and the total.
#include <string>
#include <vector>

#include "TicketsFixture.h"

using namespace tickets_test;

namespace {

// Lists each field of a data set as name, type code and size, each followed by a space, in column
// order; the type code is the integer value of db::FieldType, so expected strings must be built
// with the same cast.
std::string Campos(db::DataSet& ds) {
    std::string out;
    for (int i = 0; i < ds.FieldCount(); ++i) {
        db::Field& f = ds.Fields(i);
        out += f.FieldName() + ":" + std::to_string(static_cast<int>(f.DataType())) + ":" + std::to_string(f.Size()) + " ";
    }
    return out;
}

// Item|product|name|quantity|unit|line|mark|note, one line per row of the items.
std::vector<std::string> Linhas(db::DataSet& grid) {
    std::vector<std::string> out;
    // The walk leaves the grid's cursor past its last row, so any check of the position afterwards
    // has to move the cursor first.
    for (grid.First(); !grid.Eof(); grid.Next())
        out.push_back(grid.FieldByName("Item").AsString() + "|" + grid.FieldByName("Codigo_Produto").AsString() + "|" +
                      grid.FieldByName("Nome_Produto").AsString() + "|" + grid.FieldByName("Qtdade_Produto").AsString() +
                      "|" + grid.FieldByName("Valor_Unitario").AsString() + "|" +
                      grid.FieldByName("ValorTotal_Item").AsString() + "|" +
                      grid.FieldByName("IMPRIME_PEDIDOPRODUTO").AsString() + "|" +
                      grid.FieldByName("OBS_PEDIDOPRODUTO").AsString());
    return out;
}

// Options as ITEM|CODIGO_PRODUTO|CODIGO_DETALHE|DESCRICAO_DETALHE|VALOR_DETALHE, in the order the
// data set holds them, which shows how the load sorted them.
std::vector<std::string> Opcoes(db::DataSet& det) {
    std::vector<std::string> out;
    for (det.First(); !det.Eof(); det.Next())
        out.push_back(det.FieldByName("ITEM").AsString() + "|" + det.FieldByName("CODIGO_PRODUTO").AsString() + "|" +
                      det.FieldByName("CODIGO_DETALHE").AsString() + "|" +
                      det.FieldByName("DESCRICAO_DETALHE").AsString() + "|" + det.FieldByName("VALOR_DETALHE").AsString());
    return out;
}

}  // namespace

TEST_F(TicketsTest, WorkingSetTablesAreCreatedOpenAndEmptyWithTheirColumns) {
    using T = db::FieldType;
    // Turns a field type into the same integer text that Campos writes, so the expectations do not
    // depend on the enum's numbering.
    auto code = [](T t) { return std::to_string(static_cast<int>(t)); };
    const std::string I = code(T::Integer), F = code(T::Float), C = code(T::Currency), S = code(T::String),
                      M = code(T::Memo);
    EXPECT_EQ(Campos(frame->CDSProduto_Grid),
              "Item:" + I + ":0 Codigo_Produto:" + I + ":0 Referencia_Produto:" + S + ":20 Nome_Produto:" + S +
              ":60 Qtdade_Produto:" + F + ":0 Valor_Unitario:" + C + ":0 Valor_Desconto:" + C +
              ":0 Unidade_Produto:" + S + ":3 ValorTotal_Item:" + C + ":0 Codigo_TipoTributacao:" + I +
              ":0 PERCTRIBUT_PRODUTO:" + F + ":0 ValorCusto_Produto:" + C + ":0 ValorCusto_Total:" + C +
              ":0 ID_TAMANHO:" + I + ":0 ID_COR:" + I + ":0 Obs_Produto:" + S + ":0 CODIGO_IMPRESSORA:" + I +
              ":0 CODIGO_VENDEDOR:" + I + ":0 HORA_PEDIDOPRODUTO:" + S + ":15 OBS_PEDIDOPRODUTO:" + M +
              ":0 IMPRIME_PEDIDOPRODUTO:" + S + ":1 ");
    EXPECT_EQ(Campos(frame->CDSDetalhesProduto),
              "CODIGO_DETALHE:" + I + ":0 DESCRICAO_DETALHE:" + S + ":60 VALOR_DETALHE:" + C +
              ":0 SELECIONADO_DETALHE:" + S + ":1 TIPO_DETALHE:" + S + ":1 ITEM:" + I + ":0 CODIGO_PRODUTO:" + I +
              ":0 ");
    EXPECT_TRUE(frame->CDSProduto_Grid.Active() && frame->CDSProduto_Grid.IsEmpty());
    EXPECT_TRUE(frame->CDSDetalhesProduto.Active() && frame->CDSDetalhesProduto.IsEmpty());

    // On an empty grid the total is a default Currency (zero), the list gets no lines and the
    // caption still reads R$0,00 with a decimal comma.
    frame->Totalizar();
    EXPECT_EQ(frame->Total_Pedido, Currency());
    EXPECT_TRUE(frame->UnimListProdutos->Items.empty());
    EXPECT_EQ(frame->UnimLabelTotal_Pedido->Caption, "R$0,00");
}

TEST_F(TicketsTest, LoadBringsEveryStoredItemInItemOrderWithItsOptions) {
    Pedido(4);
    Sql("UPDATE PEDIDO SET NUMPESSOAS_PEDIDO = 3 WHERE CODIGO_PEDIDO = 4");
    // The tax columns come from the product row, not the item row; the last grid row, the Suco,
    // shows them below.
    Sql("UPDATE PRODUTO SET CODIGO_TIPOTRIBUTACAO = 5, PERCTRIBUT_PRODUTO = 12.5 WHERE CODIGO_PRODUTO = 11");
    // Stored out of order, with a gap, an item whose product row is gone and options of two items.
    Item(4, 7, 11, "Suco de Laranja", "1.5", "N", "sem açúcar", "6", "9");
    Item(4, 2, 10, "Feijoada Média", "2", "S", "", "40", "80");
    // Product 99 has no product row; its item still loads, and its "NULL" mark comes back as an
    // empty string.
    Item(4, 5, 99, "Prato Antigo", "1", "NULL", "", "30", "30");
    // The options of item 2, stored as detail 2 and then detail 1, come back under item 1 sorted
    // by detail code; the option of item 9 is dropped.
    Opcao(4, 2, 10, 2);
    Opcao(4, 2, 10, 1);
    Opcao(4, 7, 11, 1);
    Opcao(4, 9, 11, 1);   // of no stored item
    module->SisID_Mesa = 4;
    // Set to 8 before the load; after it, the module holds customer 1.
    module->SisCodigo_Cliente = 8;

    frame->CarregarPedidoMesa();

    EXPECT_EQ(module->SisCodigo_Pedido, 4);
    EXPECT_EQ(module->SisSituacao_Mesa, "A");
    EXPECT_EQ(module->SisCodigo_Cliente, 1);
    EXPECT_EQ(module->SisQuantidadePessoas_Mesa, 3);
    EXPECT_EQ(Linhas(frame->CDSProduto_Grid),
              (std::vector<std::string>{"1|10|Feijoada Média|2|40|80|S|", "2|99|Prato Antigo|1|30|30||",
                                        "3|11|Suco de Laranja|1,5|6|9|N|sem açúcar"}));
    // Last is needed because Linhas left the cursor past the end.
    frame->CDSProduto_Grid.Last();
    EXPECT_EQ(frame->CDSProduto_Grid.FieldByName("Codigo_TipoTributacao").AsInteger(), 5);
    EXPECT_EQ(frame->CDSProduto_Grid.FieldByName("PERCTRIBUT_PRODUTO").AsFloat(), 12.5);
    EXPECT_EQ(frame->CDSProduto_Grid.FieldByName("CODIGO_VENDEDOR").AsInteger(), 3);
    EXPECT_EQ(Opcoes(frame->CDSDetalhesProduto),
              (std::vector<std::string>{"1|10|1|Sem cebola|0", "1|10|2|Farofa extra|0", "3|11|1|Sem gelo|0"}));
    EXPECT_EQ(frame->CDSProduto_Grid.RecNo(), 3);

    frame->Totalizar();
    // 80 + 30 + 9 = 119, the stored line amounts.
    EXPECT_EQ(frame->Total_Pedido, Currency::FromInt(119));
    EXPECT_EQ(frame->UnimListProdutos->Items,
              (std::vector<std::string>{"10 - Feijoada Média [ QTD: 2,00 X R$ 40,00 = R$ 80,00 ]",
                                        "99 - Prato Antigo [ QTD: 1,00 X R$ 30,00 = R$ 30,00 ]",
                                        "11 - Suco de Laranja [ QTD: 1,50 X R$ 6,00 = R$ 9,00 ]"}));
    EXPECT_EQ(frame->UnimLabelTotal_Pedido->Caption, "R$119,00");
    // Totalizar walks the grid but puts the cursor back on row 3.
    EXPECT_EQ(frame->CDSProduto_Grid.RecNo(), 3);
}

TEST_F(TicketsTest, LoadOfATableWithoutOrderOrWithoutItemsLeavesTheWorkingSetEmpty) {
    // A free table (situation L) whose CODIGO_PEDIDO is 0, so it has no order to load.
    Sql("INSERT INTO MESA (IDMESA, CODIGO_EMPRESA, CODIGO_MESA, NOME_MESA, CODIGO_PEDIDO, SITUACAO_MESA) "
        "VALUES (30, 1, '30', 'Mesa 30', 0, 'L')");
    Pedido(6, "NULL", 1, 0);   // an order without items whose head names customer 0
    struct Caso { int idMesa; int pedido; std::string situacao; };
    // Three cases: the free table 30, table 6 with order 6 but no items, and table 77, which has
    // no row at all and ends with order 0 and an empty situation.
    for (const Caso& c : {Caso{30, 0, "L"}, Caso{6, 6, "A"}, Caso{77, 0, ""}}) {
        SCOPED_TRACE(c.idMesa);
        // A leftover row goes in before each load, so each case shows that the load empties the
        // grid rather than finding it empty.
        frame->CDSProduto_Grid.Append();
        frame->CDSProduto_Grid.FieldByName("Item").SetAsInteger(1);
        frame->CDSProduto_Grid.Post();
        module->SisID_Mesa = c.idMesa;
        module->SisCodigo_Cliente = 8;
        module->SisQuantidadePessoas_Mesa = 5;
        frame->CarregarPedidoMesa();
        EXPECT_EQ(module->SisCodigo_Pedido, c.pedido);
        EXPECT_EQ(module->SisSituacao_Mesa, c.situacao);
        EXPECT_EQ(module->SisCodigo_Cliente, 8);
        // In every case the people count drops to 0 while the customer stays at 8.
        EXPECT_EQ(module->SisQuantidadePessoas_Mesa, 0);
        EXPECT_TRUE(frame->CDSProduto_Grid.IsEmpty());
        // RecNo is 0 on an empty grid.
        EXPECT_EQ(frame->CDSProduto_Grid.RecNo(), 0);
    }
}

TEST_F(TicketsTest, TotalAddsRoundedLinesWhileEachLineShowsItsOwnAmount) {
    struct Linha { int produto; const char* nome; double qtd; const char* unit; const char* total; };
    // The Pudim's stored amount is 1 although 3 x 0,335 is 1,005, so the stored line amount and
    // the recomputed amount differ.
    const Linha linhas[] = {{12, "Suco", 2, "5,5", "11"}, {15, "Pudim", 3, "0,335", "1"},
                            {10, "Feijoada", 1, "1222,49", "1222,49"}};
    int item = 0;
    for (const Linha& l : linhas) {
        frame->CDSProduto_Grid.Append();
        frame->CDSProduto_Grid.FieldByName("Item").SetAsInteger(++item);
        frame->CDSProduto_Grid.FieldByName("Codigo_Produto").SetAsInteger(l.produto);
        frame->CDSProduto_Grid.FieldByName("Nome_Produto").SetAsString(l.nome);
        frame->CDSProduto_Grid.FieldByName("Qtdade_Produto").SetAsFloat(l.qtd);
        frame->CDSProduto_Grid.FieldByName("Valor_Unitario").SetAsString(l.unit);
        frame->CDSProduto_Grid.FieldByName("ValorTotal_Item").SetAsString(l.total);
        frame->CDSProduto_Grid.Post();
    }
    // Summing rounded products gives 11 + 1,01 + 1222,49 = 1234,50; summing the stored line
    // amounts would give 1234,49.
    frame->Totalizar();
    // 3 x 0,335 = 1,005 counts 1,01; the line shows the amount it holds (1,00).
    EXPECT_EQ(frame->Total_Pedido, Currency::Parse("1234,5"));
    EXPECT_EQ(frame->UnimListProdutos->Items,
              (std::vector<std::string>{"12 - Suco [ QTD: 2,00 X R$ 5,50 = R$ 11,00 ]",
                                        "15 - Pudim [ QTD: 3,00 X R$ 0,34 = R$ 1,00 ]",
                                        "10 - Feijoada [ QTD: 1,00 X R$ 1.222,49 = R$ 1.222,49 ]"}));
    // Thousands are grouped with a dot, and the decimal separator is a comma.
    EXPECT_EQ(frame->UnimLabelTotal_Pedido->Caption, "R$1.234,50");
    // After Totalizar the cursor is on the last row, row 3.
    EXPECT_EQ(frame->CDSProduto_Grid.RecNo(), 3);
}

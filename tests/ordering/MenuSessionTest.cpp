// Sessions of the ordering server built without HTTP, against the demo data on the test server: the
// category and product lists, product by code and item entry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ordering/MainModule.h"
#include "ordering/Mainm.h"
#include "ordering/ServerModule.h"
#include "ordering/UFrameCodigoProduto.h"
#include "ordering/UFrameGravaPedido.h"
#include "ordering/UFrameLancarProduto.h"
#include "ordering/UFrameListaCategorias.h"
#include "ordering/UFrameListaProdutos.h"
#include "ordering/UFrameSelecionaMesa.h"
#include "platform/db/Connection.h"
#include "platform/web/Html.h"
#include "platform/web/Session.h"
#include "tests/ordering/OrderingTestSession.h"
#include "tests/support/TempDatabase.h"

namespace fs = std::filesystem;

namespace {

using ordering_test::Values;

const std::string Codigo = "pBody-FrameCodigoProduto-EditCodigo_Produto";
const std::string Confirmar = "pBody-FrameCodigoProduto-UnimBitBtnConfirmaMesa";
const std::string Categorias = "pBody-FrameListaCategorias-UnimListCategorias";
const std::string Produtos = "pBody-FrameListaProdutos-UnimListProdutos";
const std::string Quantidade = "pBody-FrameLancarProduto-EditQuantidade";
const std::string Detalhe = "pBody-FrameLancarProduto-EditDetalhe";

// One phone's session, driven by the test: taps with typed values, list lines and the OK of boxes.
class Phone : public ordering_test::TestSession {
public:
    Phone() : TestSession("menu-session") {}

    // Taps the line of a list that reads `line`.
    void TapLine(const std::string& list, const std::vector<std::string>& lines, const std::string& line) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line) return Send(list, "item", std::to_string(i), {});
        ADD_FAILURE() << "no line \"" << line << "\"";
    }

    // Opens the product-by-code screen in mode "2", as the table options screen does.
    void PorCodigo() {
        Form().StaTipoLancamentoProduto = "2";
        Form().FrameCodigoProduto->EditCodigo_Produto->Text.clear();
        web::ShowOnly(Form().FrameCodigoProduto);
    }
    // Opens the category list at its root in mode "1", as the table options screen does.
    void Cardapio() {
        Form().StaTipoLancamentoProduto = "1";
        Form().FrameListaCategorias->CarregarCategorias();
        web::ShowOnly(Form().FrameListaCategorias);
    }
    void AbreProduto(const std::string& codigo) {
        PorCodigo();
        Tap(Confirmar, {{Codigo, codigo}});
        ASSERT_TRUE(Messages().empty());
        ASSERT_TRUE(Form().FrameLancarProduto->Visible);
    }
};

class MenuSession : public ordering_test::DemoSessionSuite {};

}  // namespace

TEST_F(MenuSession, ProductByCodeTakesOnlyAWholeNumber) {
    // A product priced for another company only.
    Execute({"INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO, ATIVO_PRODUTO) VALUES (901, 'Sem Preço', 'S')",
             "INSERT INTO PRODUTO_EMPRESA (CODIGO_EMPRESA, CODIGO_PRODUTO, VALORVENDA_PRODUTO) VALUES (2, 901, 5)"});
    struct Case {
        const char* typed;
        const char* product;   // nullptr: "Produto Não Encontrado"
    } cases[] = {
        {"7", "Suco de Laranja 400ml"},
        {"007", "Suco de Laranja 400ml"},
        {" 12 ", "Cerveja Pilsen 600ml"},
        {"44", "Bolinho de Bacalhau (6 unid.)"},   // inactive: opens all the same
        {"abc", nullptr},
        {"7a", nullptr},
        {"1.5", nullptr},
        {"1,5", nullptr},
        {"", nullptr},
        {"7 OR 1=1", nullptr},
        {"0x7", nullptr},
        {"99999999999", nullptr},                  // beyond a 32-bit code
        {"999", nullptr},
        {"901", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed \"") + c.typed + "\"");
        Phone p;
        p.PorCodigo();
        p.Tap(Confirmar, {{Codigo, c.typed}});
        TUniFrameLancarProduto& lancar = *p.Form().FrameLancarProduto;
        if (c.product) {
            EXPECT_TRUE(p.Messages().empty());
            EXPECT_TRUE(lancar.Visible);
            EXPECT_FALSE(p.Form().FrameCodigoProduto->Visible);
            EXPECT_EQ(lancar.UnimLabelNome_Produto->Caption, c.product);
            EXPECT_EQ(lancar.EditQuantidade->Value(), 1);
        } else {
            EXPECT_EQ(p.Messages(), std::vector<std::string>{"Produto Não Encontrado"});
            p.Ok();
            EXPECT_TRUE(p.Form().FrameCodigoProduto->Visible);
            EXPECT_EQ(p.Form().FrameCodigoProduto->EditCodigo_Produto->Text, c.typed);
            // Confirming again repeats the lookup and the message.
            p.Tap(Confirmar, {{Codigo, c.typed}});
            EXPECT_EQ(p.Messages(), std::vector<std::string>{"Produto Não Encontrado"});
        }
    }
    // "Limpar" empties the field; the field asks for the number pad and is named by its caption.
    Phone p;
    p.PorCodigo();
    p.Tap("pBody-FrameCodigoProduto-UnimBitBtnLimpar", {{Codigo, "123"}});
    EXPECT_EQ(p.Form().FrameCodigoProduto->EditCodigo_Produto->Text, "");
    EXPECT_NE(p.Html().find("inputmode=\"numeric\""), std::string::npos);
    EXPECT_NE(p.Html().find("aria-label=\"Código Produto\""), std::string::npos);
}

TEST_F(MenuSession, CategoriesDrillDownToProductsAndAnEmptyCategorySaysSo) {
    Phone p;
    p.Cardapio();
    const auto& categorias = p.Form().FrameListaCategorias->UnimListCategorias->Items;
    EXPECT_EQ(categorias, (std::vector<std::string>{"1 - Bebidas", "4 - Porções", "2 - Pratos", "3 - Sobremesas"}));

    p.TapLine(Categorias, categorias, "1 - Bebidas");
    EXPECT_EQ(categorias, (std::vector<std::string>{"13 - Cervejas", "15 - Drinks", "11 - Refrigerantes", "12 - Sucos",
                                                    "14 - Vinhos"}));
    EXPECT_TRUE(p.Form().FrameListaCategorias->Visible);

    // A category without subcategories or products: the message, then the root list.
    p.TapLine(Categorias, categorias, "14 - Vinhos");
    EXPECT_EQ(p.Messages(), std::vector<std::string>{"Categoria não possui Produtos"});
    p.Ok();
    EXPECT_EQ(categorias.size(), 4u);
    EXPECT_TRUE(p.Form().FrameListaCategorias->Visible);

    // Caldos hangs under Pratos and under Porções, with the same products from either.
    p.TapLine(Categorias, categorias, "4 - Porções");
    EXPECT_EQ(categorias, std::vector<std::string>{"24 - Caldos"});
    p.TapLine(Categorias, categorias, "24 - Caldos");
    const auto& produtos = p.Form().FrameListaProdutos->UnimListProdutos->Items;
    ASSERT_TRUE(p.Form().FrameListaProdutos->Visible);
    EXPECT_FALSE(p.Form().FrameListaCategorias->Visible);
    EXPECT_EQ(produtos, (std::vector<std::string>{"32 - Caldo de Feijão - VALOR: 16,00", "33 - Caldo Verde - VALOR: 18,00"}));

    // A product opens item entry.
    p.TapLine(Produtos, produtos, "33 - Caldo Verde - VALOR: 18,00");
    EXPECT_TRUE(p.Form().FrameLancarProduto->Visible);
    EXPECT_FALSE(p.Form().FrameListaProdutos->Visible);
    EXPECT_EQ(p.Form().FrameLancarProduto->Codigo_Produto, 33);
    EXPECT_EQ(p.Form().FrameLancarProduto->UnimLabelNome_Produto->Caption, "Caldo Verde");
}

TEST_F(MenuSession, QuantityButtonsKeepTheirBounds) {
    Phone p;
    p.AbreProduto("17");
    struct Case {
        const char* shown;
        const char* button;
        double after;
    } cases[] = {
        {"1", "UnimBitBtnMenos", 1},   {"1.5", "UnimBitBtnMenos", 1}, {"2.25", "UnimBitBtnMenos", 1.25},
        {"0", "UnimBitBtnMenos", 1},   {"1", "UnimBitBtnMais", 2},    {"299.5", "UnimBitBtnMais", 300},
        {"300", "UnimBitBtnMais", 300}, {"500", "UnimBitBtnMais", 300}, {"1,5", "UnimBitBtnMais", 2.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shown) + " then " + c.button);
        p.Tap(std::string("pBody-FrameLancarProduto-") + c.button, {{Quantidade, c.shown}});
        EXPECT_EQ(p.Form().FrameLancarProduto->EditQuantidade->Value(), c.after);
    }
    // The phone shows the quantity with the decimal comma and without trailing zeros ("2.000" would read as
    // two thousand).
    p.Tap("pBody-FrameLancarProduto-UnimBitBtnMais", {{Quantidade, "1.5"}});
    const std::regex mostra25("id=\"pBody-FrameLancarProduto-EditQuantidade\"[^>]* value=\"2,5\""),
        mostra1("id=\"pBody-FrameLancarProduto-EditQuantidade\"[^>]* value=\"1\"");
    EXPECT_TRUE(std::regex_search(p.Html(), mostra25));
    // Loading a product sets the quantity back to 1.
    p.AbreProduto("18");
    EXPECT_EQ(p.Form().FrameLancarProduto->EditQuantidade->Value(), 1);
    EXPECT_TRUE(std::regex_search(p.Html(), mostra1));
}

TEST_F(MenuSession, AQuantityOfZeroOrLessAddsNoItem) {
    Phone p;
    const std::string lancar = "pBody-FrameLancarProduto-";
    db::MemTable& itens = p.Form().FrameGravaPedido->CDSProduto_Grid;
    p.AbreProduto("7");
    p.Tap(lancar + "UnimBitBtn1", {{Detalhe, "0"}});
    const auto opcoes = p.Form().FrameLancarProduto->CDSDetalhesProduto.RecordCount();
    for (const char* typed : {"0", "-2", "0,0004"}) {
        SCOPED_TRACE(typed);
        p.Tap(lancar + "UnimButtonConfirma", {{Quantidade, typed}, {lancar + "EditObservacaoPedido", "sem gelo"}});
        EXPECT_EQ(p.Messages(), std::vector<std::string>{"Quantidade deve ser maior que zero"});
        p.Ok();
        EXPECT_EQ(itens.RecordCount(), 0);
        EXPECT_TRUE(p.Form().FrameLancarProduto->Visible);   // what was entered stays, to be corrected
        EXPECT_EQ(p.Form().FrameLancarProduto->EditObservacaoPedido->Text, "sem gelo");
        EXPECT_EQ(p.Form().FrameLancarProduto->CDSDetalhesProduto.RecordCount(), opcoes);
    }
    // The menu's "Confirma" as well.
    p.Form().FrameLancarProduto->UnimMenuOpcoesProduto->Visible = true;
    p.Send(lancar + "UnimMenuOpcoesProduto", "menu", "0", {{Quantidade, "0"}});
    EXPECT_EQ(p.Messages(), std::vector<std::string>{"Quantidade deve ser maior que zero"});
    p.Ok();
    EXPECT_EQ(itens.RecordCount(), 0);
    // The smallest quantity the input takes is an item.
    p.Tap(lancar + "UnimButtonConfirma", {{Quantidade, "0,001"}});
    EXPECT_TRUE(p.Messages().empty());
    EXPECT_EQ(itens.RecordCount(), 1);
}

TEST_F(MenuSession, AQuantityThatIsNoNumberChangesNothingAndSaysSo) {
    Phone p;
    const std::string lancar = "pBody-FrameLancarProduto-";
    const std::string nota = lancar + "EditObservacaoPedido";
    db::MemTable& itens = p.Form().FrameGravaPedido->CDSProduto_Grid;
    TUniFrameLancarProduto& tela = *p.Form().FrameLancarProduto;
    p.AbreProduto("7");
    struct Case {
        const char* typed;
        const char* message;
    } cases[] = {
        {"abc", "Quantidade: \"abc\" não é um número."},
        {"", "Quantidade: digite um número."},
        {"1.234,5", "Quantidade: \"1.234,5\" não é um número."},
    };
    for (const auto& c : cases) {
        for (const char* botao : {"UnimButtonConfirma", "UnimBitBtnMais", "UnimBitBtnMenos"}) {
            SCOPED_TRACE(std::string(c.typed) + " then " + botao);
            p.Tap(lancar + botao, {{Quantidade, c.typed}, {nota, "sem gelo"}});
            EXPECT_EQ(p.Messages(), std::vector<std::string>{c.message});
            p.Ok();
            EXPECT_EQ(itens.RecordCount(), 0);
            EXPECT_TRUE(tela.Visible);   // the waiter corrects what was typed, which the input still shows
            EXPECT_NE(p.Html().find("value=\"" + web::HtmlEscape(c.typed) + "\""), std::string::npos);
            EXPECT_EQ(tela.EditObservacaoPedido->Text, "sem gelo");
        }
    }
    // Corrected with the decimal comma: one and a half of the product's price.
    p.Tap(lancar + "UnimButtonConfirma", {{Quantidade, " 1,5 "}});
    EXPECT_TRUE(p.Messages().empty());
    ASSERT_EQ(itens.RecordCount(), 1);
    itens.First();
    const Currency unitario = itens.FieldByName("Valor_Unitario").AsCurrency();
    EXPECT_EQ(itens.FieldByName("Qtdade_Produto").AsFloat(), 1.5);
    EXPECT_EQ(itens.FieldByName("ValorTotal_Item").AsCurrency(), ValorTotalItem(1.5, unitario));
    EXPECT_EQ(itens.FieldByName("OBS_PEDIDOPRODUTO").AsString(), "sem gelo\r\n");
}

TEST_F(MenuSession, TextsAPhoneTypesReachTheDatabaseInItsCharacterSet) {
    // A table code typed with an emoji or another script's digit is looked up with '?' in their place (never
    // as another table's code), not refused by the database's character set.
    Phone p;
    web::ShowOnly(p.Form().FrameSelecionaMesa);
    for (const char* typed : {"\xF0\x9F\x8D\x95", "\xD9\xA3", "12\xEF\xBB\xBF"}) {
        SCOPED_TRACE(typed);
        p.Tap("pBody-FrameSelecionaMesa-UnimBitBtnConfirmaMesa", {{"pBody-FrameSelecionaMesa-EditCodigo_Mesa", typed}});
        EXPECT_EQ(p.Messages(), std::vector<std::string>{"MESA/COMANDA Não cadastrada"});
        p.Ok();
    }
    // An observation with an emoji keeps the rest of its text.
    const std::string lancar = "pBody-FrameLancarProduto-";
    p.AbreProduto("7");
    p.Tap(lancar + "UnimButtonConfirma", {{lancar + "EditObservacaoPedido", "Sem gelo \xF0\x9F\x99\x82 por favor"}});
    db::MemTable& itens = p.Form().FrameGravaPedido->CDSProduto_Grid;
    ASSERT_EQ(itens.RecordCount(), 1);
    itens.First();
    EXPECT_EQ(itens.FieldByName("OBS_PEDIDOPRODUTO").AsString(), "Sem gelo ? por favor\r\n");
}

TEST_F(MenuSession, PictureOptionsAndTheirList) {
    Execute({"INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO, ATIVO_PRODUTO, IMAGEM_PRODUTO) "
             "VALUES (902, 'Foto Estragada', 'S', x'0100000104000000FFD8FFE0')",
             "INSERT INTO PRODUTO_EMPRESA (CODIGO_EMPRESA, CODIGO_PRODUTO, VALORVENDA_PRODUTO) VALUES (1, 902, 5)",
             "INSERT INTO PRODUTO_DETALHE (CODIGO_PRODUTO, CODIGO_DETALHE, DESCRICAO_DETALHE, TIPO_DETALHE, VALOR_DETALHE) "
             "VALUES (902, 7, 'Arroz-doce', 'A', 1.25)"});
    Phone p;
    TUniFrameLancarProduto& lancar = *p.Form().FrameLancarProduto;
    // Pictures: plain JPEG, behind the old 8-byte header, none, unreadable.
    p.AbreProduto("17");
    EXPECT_TRUE(lancar.UnimImageProduto->Visible);
    EXPECT_FALSE(lancar.UnimImageProduto->Empty());
    p.AbreProduto("35");
    EXPECT_TRUE(lancar.UnimImageProduto->Visible);
    EXPECT_EQ(lancar.UnimImageProduto->MimeType(), "image/jpeg");
    p.AbreProduto("12");
    EXPECT_FALSE(lancar.UnimImageProduto->Visible);
    p.AbreProduto("27");
    EXPECT_TRUE(lancar.UnimImageProduto->Visible);
    p.AbreProduto("902");
    EXPECT_TRUE(p.Messages().empty());
    EXPECT_FALSE(lancar.UnimImageProduto->Visible) << "an unreadable picture is not shown, nor the previous one";

    // The picker lists the product's options; "+" adds the picked one, with its type and value.
    EXPECT_EQ(lancar.EditDetalhe->Items, std::vector<std::string>{"7 - Arroz-doce"});
    p.Tap("pBody-FrameLancarProduto-UnimBitBtn1", {{Detalhe, "0"}});
    p.AbreProduto("16");
    EXPECT_EQ(lancar.EditDetalhe->Items,
              (std::vector<std::string>{"1 - Cachaça", "2 - Vodka", "3 - Saquê", "4 - Dose extra"}));
    p.Tap("pBody-FrameLancarProduto-UnimBitBtn1", {{Detalhe, "1"}});
    p.Tap("pBody-FrameLancarProduto-UnimBitBtn1", {{Detalhe, "3"}});
    p.Tap("pBody-FrameLancarProduto-UnimBitBtn1", {{Detalhe, "3"}});   // twice: listed twice
    p.Tap("pBody-FrameLancarProduto-UnimBitBtn1", {{Detalhe, ""}});    // nothing picked: nothing added
    p.Tap("pBody-FrameLancarProduto-UnimBitBtn1", {{Detalhe, "9"}});   // no such entry: nothing added
    std::vector<std::string> rows;
    db::MemTable& opcoes = lancar.CDSDetalhesProduto;
    for (opcoes.First(); !opcoes.Eof(); opcoes.Next())
        rows.push_back(opcoes.FieldByName("CODIGO_DETALHE").AsString() + "|" + opcoes.FieldByName("DESCRICAO_DETALHE").AsString() +
                       "|" + opcoes.FieldByName("TIPO_DETALHE").AsString() + "|" + opcoes.FieldByName("VALOR_DETALHE").AsString());
    // The options added for the earlier product stay with the entry: the whole description is kept.
    EXPECT_EQ(rows, (std::vector<std::string>{"7|Arroz-doce|A|1,25", "2|Vodka|T|22", "4|Dose extra|A|8", "4|Dose extra|A|8"}));
    // The grid shows them.
    EXPECT_NE(p.Html().find("Arroz-doce"), std::string::npos);
    EXPECT_NE(p.Html().find("22,00"), std::string::npos);
    for (const char* name : {"Quantidade", "Observações", "Opcionais"})
        EXPECT_NE(p.Html().find(std::string("aria-label=\"") + name + "\""), std::string::npos) << name;
}

TEST_F(MenuSession, ConfirmedItemsLandInTheWorkingSet) {
    Execute({"INSERT INTO PRODUTO (CODIGO_PRODUTO, NOME_PRODUTO, ATIVO_PRODUTO, CODIGO_IMPRESSORA, IMPRIMECOZINHA_PRODUTO) "
             "VALUES (903, 'Impressora Negativa', NULL, -1, 's')"});
    Phone p;
    TUniFrameGravaPedido& pedido = *p.Form().FrameGravaPedido;
    const std::string lancar = "pBody-FrameLancarProduto-";
    const std::string obs = lancar + "EditObservacaoPedido";

    // By code (mode "2"): the caipirinha takes the highest size option and adds the extra shot.
    p.AbreProduto("016");
    p.Tap(lancar + "UnimBitBtn1", {{Detalhe, "1"}});   // 2 - Vodka, 22,00 (size)
    p.Tap(lancar + "UnimBitBtn1", {{Detalhe, "3"}});   // 4 - Dose extra, 8,00 (add-on)
    p.Tap(lancar + "UnimButtonConfirma", {{Quantidade, "2"}, {obs, "Pouco gelo\r\nSem canudo"}});
    ASSERT_TRUE(p.Messages().empty());
    TUniFrameCodigoProduto& codigo = *p.Form().FrameCodigoProduto;
    EXPECT_TRUE(codigo.Visible) << "mode 2 returns to the product code";
    EXPECT_EQ(codigo.EditCodigo_Produto->Text, "");
    EXPECT_NE(p.Html().find("id=\"pBody-FrameCodigoProduto-EditCodigo_Produto\""), std::string::npos);
    EXPECT_NE(p.Html().find("autofocus"), std::string::npos);

    db::MemTable& itens = pedido.CDSProduto_Grid;
    ASSERT_EQ(itens.RecordCount(), 1);
    itens.First();
    EXPECT_EQ(itens.FieldByName("Item").AsInteger(), 1);
    EXPECT_EQ(itens.FieldByName("Codigo_Produto").AsInteger(), 16);
    EXPECT_EQ(itens.FieldByName("Nome_Produto").AsString(), "Caipirinha de Limão");
    EXPECT_EQ(itens.FieldByName("Referencia_Produto").AsString(), "00016");
    EXPECT_EQ(itens.FieldByName("Unidade_Produto").AsString(), "UN");
    EXPECT_EQ(itens.FieldByName("Codigo_TipoTributacao").AsInteger(), 2);
    EXPECT_DOUBLE_EQ(itens.FieldByName("PERCTRIBUT_PRODUTO").AsFloat(), 35.2);
    EXPECT_DOUBLE_EQ(itens.FieldByName("Qtdade_Produto").AsFloat(), 2);
    EXPECT_EQ(itens.FieldByName("Valor_Unitario").AsCurrency(), Currency::FromInt(30));
    EXPECT_EQ(itens.FieldByName("ValorTotal_Item").AsCurrency(), Currency::FromInt(60));
    EXPECT_EQ(itens.FieldByName("CODIGO_IMPRESSORA").AsInteger(), 2);
    EXPECT_EQ(itens.FieldByName("IMPRIME_PEDIDOPRODUTO").AsString(), "S");
    EXPECT_EQ(itens.FieldByName("OBS_PEDIDOPRODUTO").AsString(), "Pouco gelo\r\nSem canudo\r\n");
    EXPECT_TRUE(std::regex_match(itens.FieldByName("HORA_PEDIDOPRODUTO").AsString(), std::regex("\\d\\d:\\d\\d:\\d\\d")));
    EXPECT_TRUE(itens.FieldByName("Valor_Desconto").IsNull());
    db::MemTable& opcoes = pedido.CDSDetalhesProduto;
    std::vector<std::string> rows;
    for (opcoes.First(); !opcoes.Eof(); opcoes.Next())
        rows.push_back(opcoes.FieldByName("ITEM").AsString() + "|" + opcoes.FieldByName("CODIGO_PRODUTO").AsString() + "|" +
                       opcoes.FieldByName("CODIGO_DETALHE").AsString() + "|" + opcoes.FieldByName("DESCRICAO_DETALHE").AsString() +
                       "|" + opcoes.FieldByName("TIPO_DETALHE").AsString() + "|" + opcoes.FieldByName("VALOR_DETALHE").AsString());
    EXPECT_EQ(rows, (std::vector<std::string>{"1|16|2|Vodka|T|22", "1|16|4|Dose extra|A|8"}));
    EXPECT_EQ(pedido.Total_Pedido, Currency::FromInt(60));
    // The entry starts empty again.
    EXPECT_EQ(p.Form().FrameLancarProduto->EditObservacaoPedido->Text, "");
    EXPECT_TRUE(p.Form().FrameLancarProduto->CDSDetalhesProduto.IsEmpty());

    // From the menu (mode "1"): the next item is number 2, and the category list comes back at its root.
    p.Cardapio();
    const auto& categorias = p.Form().FrameListaCategorias->UnimListCategorias->Items;
    p.TapLine(Categorias, categorias, "1 - Bebidas");
    p.TapLine(Categorias, categorias, "11 - Refrigerantes");
    p.TapLine(Produtos, p.Form().FrameListaProdutos->UnimListProdutos->Items, "1 - Refrigerante Cola Lata 350ml - VALOR: 6,00");
    p.Tap(lancar + "UnimBitBtnMais");
    p.Tap(lancar + "UnimButtonConfirma", {{Quantidade, "2.5"}});
    EXPECT_TRUE(p.Form().FrameListaCategorias->Visible) << "mode 1 returns to the categories";
    EXPECT_EQ(categorias.size(), 4u);
    ASSERT_EQ(itens.RecordCount(), 2);
    itens.Last();
    EXPECT_EQ(itens.FieldByName("Item").AsInteger(), 2);
    EXPECT_DOUBLE_EQ(itens.FieldByName("Qtdade_Produto").AsFloat(), 2.5);
    EXPECT_EQ(itens.FieldByName("ValorTotal_Item").AsCurrency(), Currency::FromInt(15));
    EXPECT_EQ(itens.FieldByName("CODIGO_IMPRESSORA").AsInteger(), 0);
    EXPECT_TRUE(itens.FieldByName("IMPRIME_PEDIDOPRODUTO").IsNull());
    EXPECT_EQ(itens.FieldByName("OBS_PEDIDOPRODUTO").AsString(), "");
    EXPECT_EQ(opcoes.RecordCount(), 2);
    EXPECT_EQ(pedido.Total_Pedido, Currency::FromInt(75));

    // An inactive product appends nothing, yet the entry is cleared and the screen goes back.
    p.AbreProduto("44");
    p.Tap(lancar + "UnimBitBtn1", {{Detalhe, "0"}});
    p.Tap(lancar + "UnimButtonConfirma", {{obs, "nada"}});
    EXPECT_TRUE(p.Form().FrameCodigoProduto->Visible);
    EXPECT_EQ(itens.RecordCount(), 2);
    EXPECT_EQ(opcoes.RecordCount(), 2);
    EXPECT_TRUE(p.Form().FrameLancarProduto->CDSDetalhesProduto.IsEmpty());
    EXPECT_EQ(p.Form().FrameLancarProduto->EditObservacaoPedido->Text, "");

    // No company price and a printer below zero: price 0, printer 0, a lower-case "s" prints nowhere.
    p.Tap(Confirmar, {{Codigo, "903"}});
    EXPECT_EQ(p.Messages(), std::vector<std::string>{"Produto Não Encontrado"});
    p.Ok();
    p.Form().FrameLancarProduto->Codigo_Produto = 903;
    p.Form().FrameLancarProduto->CarregarProduto();
    web::ShowOnly(p.Form().FrameLancarProduto);
    p.Tap(lancar + "UnimButtonConfirma");
    ASSERT_EQ(itens.RecordCount(), 3);
    itens.Last();
    EXPECT_EQ(itens.FieldByName("Item").AsInteger(), 3);
    EXPECT_EQ(itens.FieldByName("Valor_Unitario").AsCurrency(), Currency());
    EXPECT_EQ(itens.FieldByName("CODIGO_IMPRESSORA").AsInteger(), 0);
    EXPECT_TRUE(itens.FieldByName("IMPRIME_PEDIDOPRODUTO").IsNull());
}

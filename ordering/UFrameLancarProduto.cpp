/*
 * A product-entry screen. CarregarProduto shows the product named by Codigo_Produto and fills the
 * EditDetalhe picker with its options. The + button next to the picker appends the picked option
 * to the in-memory CDSDetalhesProduto and refreshes the grid through MostraOpcoes. Confirming
 * re-reads the product (active ones only) and appends one item row, plus one row per chosen
 * option, to the order frame's sets, pricing the item with PrecoUnitario. It then clears the note
 * and options, totals the order and moves to the screen chosen by StaTipoLancamentoProduto.
 * CDSTemp is shared scratch for every lookup query, and Codigo_Produto must be set before loading
 * or confirming.
 */
#include "ordering/UFrameLancarProduto.h"

#include <memory>
#include <string>

#include "common/Regional.h"
#include "common/funcoes.h"
#include "ordering/MainModule.h"
#include "ordering/Mainm.h"
#include "ordering/UFrameCodigoProduto.h"
#include "ordering/UFrameGravaPedido.h"
#include "ordering/UFrameListaCategorias.h"
#include "platform/db/OpenData.h"
#include "platform/web/Session.h"

namespace {

// The text ends with "a.CODIGO_PRODUTO = " so that callers append the product code, and optionally
// a further AND clause. The company join is fixed to company 1.
const char* const SelectOpcoes =
    "SELECT * FROM PRODUTO_DETALHE A  LEFT JOIN PRODUTO P ON (P.CODIGO_PRODUTO = A.CODIGO_PRODUTO) LEFT JOIN "
    "PRODUTO_EMPRESA C ON (C.CODIGO_EMPRESA = 1) AND (C.CODIGO_PRODUTO = A.CODIGO_PRODUTO)  WHERE "
    "a.CODIGO_PRODUTO = ";

// The entry option list as the grid shows it: the texts of its rows, taken after each change.
class OpcoesGrade : public web::GridSource {
public:
    struct Linha {
        std::string codigo, descricao, valor;
    };
    // Refilled wholesale by MostraOpcoes. DisplayText indexes it directly, so r must be below
    // RowCount().
    std::vector<Linha> linhas;

    std::size_t FieldCount() const override { return 3; }
    std::string FieldName(std::size_t f) const override {
        // Field 0 is the code and 1 the description; any other index maps to the value.
        return f == 0 ? "CODIGO_DETALHE" : f == 1 ? "DESCRICAO_DETALHE" : "VALOR_DETALHE";
    }
    std::string FieldLabel(std::size_t f) const override { return FieldName(f); }
    // The description column is 60 wide and left-aligned. Code and value are 10 wide and
    // right-aligned.
    int FieldWidth(std::size_t f) const override { return f == 1 ? 60 : 10; }
    web::TextAlign FieldAlignment(std::size_t f) const override {
        return f == 1 ? web::TextAlign::Left : web::TextAlign::Right;
    }
    std::size_t RowCount() const override { return linhas.size(); }
    std::string DisplayText(std::size_t r, std::size_t f) const override {
        const Linha& l = linhas[r];
        return f == 0 ? l.codigo : f == 1 ? l.descricao : l.valor;
    }
};

// Takes the grid's texts from the entry option list.
void MostraOpcoes(web::DataGrid& grade, db::DataSet& opcoes) {
    // Requires the grid's source to be the OpcoesGrade installed in the constructor; any other
    // source casts to nullptr.
    auto* fonte = dynamic_cast<OpcoesGrade*>(grade.Source());
    fonte->linhas.clear();
    // Walking from First moves the set's cursor, which is left at Eof afterwards. The value is
    // formatted with grouping and two decimals, so 1234.5 shows as 1,234.50 in the grouped
    // two-decimal pattern.
    for (opcoes.First(); !opcoes.Eof(); opcoes.Next())
        fonte->linhas.push_back({opcoes.FieldByName("CODIGO_DETALHE").AsString(),
                                 opcoes.FieldByName("DESCRICAO_DETALHE").AsString(),
                                 FormatFloat("###,##0.00", opcoes.FieldByName("VALOR_DETALHE").AsCurrency())});
}

// A bold white heading label spanning 8 to 301 px of the 309 px frame. It is anchored left and
// right so it stretches with the screen.
web::Label* Titulo(web::Frame& frame, const char* name, const char* caption, int top) {
    web::Label* label = frame.add<web::Label>(name);
    label->Caption = caption;
    label->Left = 8;
    label->Top = top;
    label->Width = 293;
    label->Height = 22;
    label->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    label->Font = {.Name = "Trebuchet MS", .Height = 17, .Bold = true, .Color = "#fff"};
    return label;
}

// A 47 px square button on the quantity row at top 25, with a 28 px bold caption and no padding.
web::Button* BotaoQuantidade(web::Frame& frame, const char* name, const char* caption, int left) {
    web::Button* button = frame.add<web::Button>(name);
    button->Caption = caption;
    button->UI = "confirm";
    button->Left = left;
    button->Top = 25;
    button->Width = 47;
    button->Height = 47;
    button->Font = {.Name = "Trebuchet MS", .Height = 28, .Bold = true, .Color = ""};
    button->Style = "padding:0";
    return button;
}

}  // namespace

// Starts from the sale price and applies the options in order. When opcaoDetalhe is "M", an option
// whose type is not "A" only raises the price to its value if that is higher; every other option
// adds its value. Example with price 20 in mode "M": options {B,25}, {A,3}, {B,22} give 25, then
// 28, then 28. The same options in the order {A,3}, {B,25}, {B,22} give 23, then 25, then 25. With
// no options the result is the sale price.
Currency PrecoUnitario(Currency valorVenda, const std::string& opcaoDetalhe, const std::vector<OpcaoPreco>& opcoes) {
    Currency preco = valorVenda;
    for (const auto& opcao : opcoes) {
        if (opcaoDetalhe == "M" && opcao.Tipo != "A") {
            if (opcao.Valor > preco) preco = opcao.Valor;
        } else {
            preco += opcao.Valor;
        }
    }
    return preco;
}

Currency ValorTotalItem(double quantidade, Currency valorUnitario) {
    // Quantity times unit price, rounded to two places by Arredonda in mode "A". For example, 1.5
    // × 12.33 = 18.495 is brought to two decimals there.
    return Arredonda(Currency::Multiply(Currency::FromDouble(quantidade), valorUnitario), 2, "A");
}

// CDSTemp and CDSConsultaProduto query the Firebird connection; CDSDetalhesProduto is given only a
// name and is built below as an in-memory table.
TUniFrameLancarProduto::TUniFrameLancarProduto()
    : CDSTemp(UniMainModule().SQLConectionFirebird, "CDSTemp"),
      CDSConsultaProduto(UniMainModule().SQLConectionFirebird, "CDSConsultaProduto"),
      CDSDetalhesProduto("CDSDetalhesProduto") {
    Width = 309;
    Height = 586;   // the controls above the option panel (to 353) and the panel: a shorter screen scrolls
    Color = "rgb(88,88,88)";
    Font.Name = "Trebuchet MS";
    EntersWork = true;   // the item's quantity, note and options

    CDSDetalhesProduto.AddFieldDef("CODIGO_DETALHE", db::FieldType::Integer);
    CDSDetalhesProduto.AddFieldDef("DESCRICAO_DETALHE", db::FieldType::String, 60);
    CDSDetalhesProduto.AddFieldDef("VALOR_DETALHE", db::FieldType::Currency);
    CDSDetalhesProduto.AddFieldDef("SELECIONADO_DETALHE", db::FieldType::String, 1);
    CDSDetalhesProduto.AddFieldDef("TIPO_DETALHE", db::FieldType::String, 1);
    // The field definitions must precede Open, and Open must precede the Append in
    // UnimBitBtn1Click.
    CDSDetalhesProduto.Open();

    // The grid's panel first: it takes the bottom, the background the rest above it.
    pHeader = add<web::Panel>("pHeader");
    pHeader->Align = web::Align::Bottom;
    pHeader->Height = 228;
    pHeader->Color = "rgb(64,64,64)";
    UnimDBGrid1 = pHeader->add<web::DataGrid>("UnimDBGrid1");
    UnimDBGrid1->Align = web::Align::Client;
    UnimDBGrid1->AccessibleName = "Opcionais";
    UnimDBGrid1->Columns = {{"CODIGO_DETALHE", "Cod.", 43}, {"DESCRICAO_DETALHE", "Detalhe", 205}, {"VALOR_DETALHE", "Valor", 74}};
    // This is the source that MostraOpcoes casts back to OpcoesGrade.
    UnimDBGrid1->SetSource(std::make_unique<OpcoesGrade>());

    // Added after the bottom panel, so the client-aligned image fills the space above it. The
    // controls added after it lie on top.
    imgFundo = add<web::Image>("imgFundo");
    imgFundo->Align = web::Align::Client;
    imgFundo->Stretch = true;

    UnimImageProduto = add<web::Image>("UnimImageProduto");
    UnimImageProduto->Left = 8;
    UnimImageProduto->Top = 8;
    UnimImageProduto->Width = 118;
    UnimImageProduto->Height = 81;
    UnimImageProduto->Stretch = true;
    UnimImageProduto->Style = "border-radius:6px";

    // The minus button sits at left 132, just right of the 118 px picture that starts at 8.
    UnimBitBtnMenos = BotaoQuantidade(*this, "UnimBitBtnMenos", "-", 132);
    UnimBitBtnMenos->OnClick = [this] { UnimBitBtnMenosClick(); };

    EditQuantidade = add<web::NumberEdit>("EditQuantidade");
    EditQuantidade->Left = 183;
    EditQuantidade->Top = 25;
    EditQuantidade->Width = 68;
    EditQuantidade->Height = 47;
    EditQuantidade->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    EditQuantidade->Font = {.Name = "Trebuchet MS", .Height = 24, .Bold = true, .Color = ""};
    EditQuantidade->Style = "padding:0 4px";
    // The quantity can be fractional, from 0 to 300 with three decimals, such as 0.5. The lower
    // bound of 0 is why ConfirmaProduto checks for zero.
    EditQuantidade->Min = 0;
    EditQuantidade->Max = 300;
    EditQuantidade->Decimals = 3;
    // The quantity starts at 1; CarregarProduto resets it to 1 for each product.
    EditQuantidade->SetValue(1);
    EditQuantidade->AccessibleName = "Quantidade";

    UnimBitBtnMais = BotaoQuantidade(*this, "UnimBitBtnMais", "+", 255);
    // Anchored only to the right, so the plus button follows the right edge while the quantity
    // edit stretches between the two buttons.
    UnimBitBtnMais->Anchors = {.Left = false, .Top = true, .Right = true, .Bottom = false};
    UnimBitBtnMais->OnClick = [this] { UnimBitBtnMaisClick(); };

    UnimLabelNome_Produto = add<web::Label>("UnimLabelNome_Produto");
    UnimLabelNome_Produto->Left = 8;
    UnimLabelNome_Produto->Top = 95;
    UnimLabelNome_Produto->Width = 293;
    UnimLabelNome_Produto->Height = 40;
    UnimLabelNome_Produto->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    UnimLabelNome_Produto->Font = {.Name = "Trebuchet MS", .Height = 16, .Bold = true, .Color = "rgb(255,255,185)"};
    // A long name takes two lines rather than being cut.
    UnimLabelNome_Produto->Style = "white-space:normal;line-height:20px";

    UnimButtonConfirma = add<web::Button>("UnimButtonConfirma");
    UnimButtonConfirma->Caption = "Confirma";
    UnimButtonConfirma->IconCls = "add";
    UnimButtonConfirma->UI = "confirm";
    UnimButtonConfirma->Left = 8;
    UnimButtonConfirma->Top = 139;
    UnimButtonConfirma->Width = 293;
    UnimButtonConfirma->Height = 47;
    UnimButtonConfirma->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    UnimButtonConfirma->OnClick = [this] { UnimButtonConfirmaClick(); };
    EditQuantidade->EnterButton = UnimButtonConfirma;

    UnimLabel1 = Titulo(*this, "UnimLabel1", "Observações", 194);
    EditObservacaoPedido = add<web::Memo>("EditObservacaoPedido");
    EditObservacaoPedido->Left = 8;
    EditObservacaoPedido->Top = 218;
    EditObservacaoPedido->Width = 293;
    EditObservacaoPedido->Height = 56;
    EditObservacaoPedido->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    EditObservacaoPedido->Font = {.Name = "Trebuchet MS", .Height = 17, .Bold = false, .Color = ""};
    // The memo and picker take their accessible names from the headings above them.
    EditObservacaoPedido->AccessibleName = UnimLabel1->Caption;

    UnimLabel2 = Titulo(*this, "UnimLabel2", "Opcionais", 282);
    EditDetalhe = add<web::Select>("EditDetalhe");
    EditDetalhe->Left = 8;
    EditDetalhe->Top = 306;
    // The picker's 240 px width leaves 254 to 301 px for the option + button.
    EditDetalhe->Width = 240;
    EditDetalhe->Height = 47;
    EditDetalhe->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    EditDetalhe->Font = {.Name = "Trebuchet MS", .Height = 17, .Bold = false, .Color = ""};
    EditDetalhe->AccessibleName = UnimLabel2->Caption;

    UnimBitBtn1 = add<web::Button>("UnimBitBtn1");
    UnimBitBtn1->Caption = "+";
    UnimBitBtn1->UI = "confirm";
    UnimBitBtn1->Left = 254;
    UnimBitBtn1->Top = 306;
    UnimBitBtn1->Width = 47;
    UnimBitBtn1->Height = 47;
    UnimBitBtn1->Anchors = {.Left = false, .Top = true, .Right = true, .Bottom = false};
    UnimBitBtn1->Font = {.Name = "Trebuchet MS", .Height = 28, .Bold = true, .Color = ""};
    UnimBitBtn1->Style = "padding:0";
    UnimBitBtn1->OnClick = [this] { UnimBitBtn1Click(); };

    UnimMenuOpcoesProduto = add<web::Menu>("UnimMenuOpcoesProduto");
    UnimMenuOpcoesProduto->Side = web::MenuSide::Bottom;
    // The items carry ids 0 to 2; UnimMenuOpcoesProdutoClick acts only on 0.
    UnimMenuOpcoesProduto->Items = {{"Confirma", 0}, {"Incluir Detalhes", 1}, {"Ver Ingredientes", 2}};
    UnimMenuOpcoesProduto->OnClick = [this](int menuId) { UnimMenuOpcoesProdutoClick(menuId); };

    // Called last, once imgFundo exists for it to load into.
    UniFrameCreate();
}

void TUniFrameLancarProduto::UniFrameCreate() { imgFundo->LoadFromFile("fundo_mesquormobile.jpg"); }

void TUniFrameLancarProduto::CarregarProduto() {
    EditQuantidade->SetValue(1);

    CDSTemp.Close();
    // Codigo_Produto is an integer turned into text, so only digits are appended to the query.
    CDSTemp.CommandText = "SELECT * FROM PRODUTO A WHERE A.CODIGO_PRODUTO = " + std::to_string(Codigo_Produto);
    db::OpenData(CDSTemp);
    // An empty result leaves the name label and the picture as they were.
    if (!CDSTemp.IsEmpty()) {
        UnimLabelNome_Produto->Caption = CDSTemp.FieldByName("NOME_PRODUTO").AsString();
        db::Field& imagem = CDSTemp.FieldByName("IMAGEM_PRODUTO");
        UnimImageProduto->Visible = !imagem.IsNull();
        if (!imagem.IsNull()) {
            try {
                UnimImageProduto->LoadFromBlob(imagem.AsBytes());
            } catch (const web::Error&) {
                // An unreadable picture is left out: no picture rather than the previous product's.
                UnimImageProduto->Clear();
                UnimImageProduto->Visible = false;
            }
        }
    }

    CDSTemp.Close();
    // The second query reuses CDSTemp, so the product row read above is no longer available after
    // this point.
    CDSTemp.CommandText = SelectOpcoes + std::to_string(Codigo_Produto);
    db::OpenData(CDSTemp);
    EditDetalhe->Clear();
    for (CDSTemp.First(); !CDSTemp.Eof(); CDSTemp.Next())
        EditDetalhe->Items.push_back(CDSTemp.FieldByName("CODIGO_DETALHE").AsString() + " - " +
                                     CDSTemp.FieldByName("DESCRICAO_DETALHE").AsString());
}

void TUniFrameLancarProduto::UnimBitBtn1Click() {
    // Nothing picked adds nothing: an option of code 0 would be recorded with the item.
    const std::string t = EditDetalhe->Text();
    if (t.empty()) return;

    int codigo = 0;
    // The code is read from the first hyphen-separated part of the text; if that part is not an
    // integer, codigo is 0.
    if (!TryStrToInt(Trim(Extract("-", 1, t)), codigo)) codigo = 0;
    // The description is what the picker shows after the code, hyphens and all ("7 - Arroz-doce").
    const std::size_t separador = t.find('-');
    // For "7 - Arroz-doce", separador is 2, substr(3) gives " Arroz-doce" and Trim leaves
    // "Arroz-doce". Text without a hyphen gives an empty description.
    const std::string descricao = Trim(separador == std::string::npos ? std::string() : t.substr(separador + 1));

    CDSTemp.Close();
    // Re-reads that one option row only to take its type and value.
    CDSTemp.CommandText = SelectOpcoes + std::to_string(Codigo_Produto) + " AND a.CODIGO_DETALHE = " + std::to_string(codigo);
    db::OpenData(CDSTemp);

    // Nothing checks for duplicates. Picking the same option twice adds two rows, and both count
    // in PrecoUnitario and are copied with the item.
    CDSDetalhesProduto.Append();
    CDSDetalhesProduto.FieldByName("CODIGO_DETALHE").SetAsInteger(codigo);
    CDSDetalhesProduto.FieldByName("DESCRICAO_DETALHE").SetAsString(descricao);
    CDSDetalhesProduto.FieldByName("TIPO_DETALHE").SetAsString(CDSTemp.FieldByName("TIPO_DETALHE").AsString());
    CDSDetalhesProduto.FieldByName("VALOR_DETALHE").SetAsCurrency(CDSTemp.FieldByName("VALOR_DETALHE").AsCurrency());
    CDSDetalhesProduto.Post();
    // The grid shows copied texts, so it is refreshed after each change to the set.
    MostraOpcoes(*UnimDBGrid1, CDSDetalhesProduto);
}

// Adds one to the current value, so 2.5 becomes 3.5.
void TUniFrameLancarProduto::UnimBitBtnMaisClick() { EditQuantidade->SetValue(EditQuantidade->Value() + 1); }

void TUniFrameLancarProduto::UnimBitBtnMenosClick() {
    double quantidade = EditQuantidade->Value() - 1;
    // The minus button never goes below 1, so 1.5 becomes 1 rather than 0.5. Typing can still set
    // 0, which ConfirmaProduto rejects.
    if (quantidade < 1) quantidade = 1;
    EditQuantidade->SetValue(quantidade);
}

void TUniFrameLancarProduto::UnimButtonConfirmaClick() { ConfirmaProduto(); }

void TUniFrameLancarProduto::UnimMenuOpcoesProdutoClick(int menuId) {
    if (menuId != 0) return;
    ConfirmaProduto();
    // The menu is hidden only after ConfirmaProduto returns, so it stays visible when
    // ConfirmaProduto aborts.
    UnimMenuOpcoesProduto->Visible = false;
}

void TUniFrameLancarProduto::AcrescentaItem(db::DataSet& itens, db::DataSet& opcoes) {
    // Expects CDSConsultaProduto to stand on the product row. The item number is the existing
    // count plus one: with three items the new one is 4. The option rows carry the same number, so
    // the tickets group them under it.
    const int item = itens.RecordCount() + 1;
    const int codigoProduto = CDSConsultaProduto.FieldByName("CODIGO_PRODUTO").AsInteger();

    std::vector<OpcaoPreco> precos;
    // The options are collected in the set's row order, which PrecoUnitario's result depends on.
    for (CDSDetalhesProduto.First(); !CDSDetalhesProduto.Eof(); CDSDetalhesProduto.Next())
        precos.push_back({CDSDetalhesProduto.FieldByName("TIPO_DETALHE").AsString(),
                          CDSDetalhesProduto.FieldByName("VALOR_DETALHE").AsCurrency()});
    const Currency unitario = PrecoUnitario(CDSConsultaProduto.FieldByName("VALORVENDA_PRODUTO").AsCurrency(),
                                            CDSConsultaProduto.FieldByName("OPCAODETALHE_PRODUTO").AsString(), precos);
    const double quantidade = EditQuantidade->Value();

    std::string observacao;
    // Each memo line is followed by CRLF, so "sem cebola" and "bem passado" become "sem
    // cebola\r\nbem passado\r\n".
    for (const auto& linha : EditObservacaoPedido->Lines()) observacao += linha + "\r\n";

    itens.Append();
    itens.FieldByName("Item").SetAsInteger(item);
    itens.FieldByName("Codigo_Produto").SetAsInteger(codigoProduto);
    itens.FieldByName("Codigo_TipoTributacao").SetAsInteger(CDSConsultaProduto.FieldByName("CODIGO_TIPOTRIBUTACAO").AsInteger());
    itens.FieldByName("PERCTRIBUT_PRODUTO").SetAsFloat(CDSConsultaProduto.FieldByName("PERCTRIBUT_PRODUTO").AsFloat());
    itens.FieldByName("Referencia_Produto").SetAsString(CDSConsultaProduto.FieldByName("REFERENCIA_PRODUTO").AsString());
    itens.FieldByName("Nome_Produto").SetAsString(CDSConsultaProduto.FieldByName("NOME_PRODUTO").AsString());
    itens.FieldByName("Unidade_Produto").SetAsString(CDSConsultaProduto.FieldByName("UNIDADE_PRODUTO").AsString());
    itens.FieldByName("Qtdade_Produto").SetAsFloat(quantidade);
    itens.FieldByName("Valor_Unitario").SetAsCurrency(unitario);
    itens.FieldByName("ValorTotal_Item").SetAsCurrency(ValorTotalItem(quantidade, unitario));
    const int impressora = CDSConsultaProduto.FieldByName("CODIGO_IMPRESSORA").AsInteger();
    // A zero or negative printer code is stored as 0.
    itens.FieldByName("CODIGO_IMPRESSORA").SetAsInteger(impressora > 0 ? impressora : 0);
    itens.FieldByName("HORA_PEDIDOPRODUTO").SetAsString(TimeToStr(DateTime::Now()));
    // The print flag is written only when the product's flag is "S"; otherwise this code leaves
    // the field untouched.
    if (CDSConsultaProduto.FieldByName("IMPRIMECOZINHA_PRODUTO").AsString() == "S")
        itens.FieldByName("IMPRIME_PEDIDOPRODUTO").SetAsString("S");
    itens.FieldByName("OBS_PEDIDOPRODUTO").SetAsString(observacao);
    itens.Post();

    // One option row is written per chosen option, each tied to the item by ITEM and
    // CODIGO_PRODUTO.
    for (CDSDetalhesProduto.First(); !CDSDetalhesProduto.Eof(); CDSDetalhesProduto.Next()) {
        opcoes.Append();
        opcoes.FieldByName("ITEM").SetAsInteger(item);
        opcoes.FieldByName("CODIGO_PRODUTO").SetAsInteger(codigoProduto);
        opcoes.FieldByName("CODIGO_DETALHE").SetAsInteger(CDSDetalhesProduto.FieldByName("CODIGO_DETALHE").AsInteger());
        opcoes.FieldByName("DESCRICAO_DETALHE").SetAsString(CDSDetalhesProduto.FieldByName("DESCRICAO_DETALHE").AsString());
        opcoes.FieldByName("TIPO_DETALHE").SetAsString(CDSDetalhesProduto.FieldByName("TIPO_DETALHE").AsString());
        opcoes.FieldByName("VALOR_DETALHE").SetAsCurrency(CDSDetalhesProduto.FieldByName("VALOR_DETALHE").AsCurrency());
        opcoes.Post();
    }
}

void TUniFrameLancarProduto::ConfirmaProduto() {
    // The input takes 0 (and clamps a negative number to it): an item of no quantity is not ordered.
    // The screen stays as it is, with what the waiter entered, to be corrected.
    if (EditQuantidade->Value() <= 0) {
        web::ShowMessage("Quantidade deve ser maior que zero");
        web::Abort();
    }
    // Re-reads the product, excluding those marked ATIVO_PRODUTO = 'N'. An inactive product yields
    // no item, yet the note and chosen options below are still cleared and the screen still moves
    // on.
    CDSConsultaProduto.Close();
    CDSConsultaProduto.CommandText =
        "SELECT * FROM PRODUTO A LEFT JOIN PRODUTO_EMPRESA B ON (B.CODIGO_PRODUTO = A.CODIGO_PRODUTO)  AND "
        "(B.CODIGO_EMPRESA = 1 )  WHERE A.CODIGO_PRODUTO = " +
        std::to_string(Codigo_Produto) + " AND (A.ATIVO_PRODUTO <> " + QuotedStr("N") + " or A.ATIVO_PRODUTO IS NULL)";
    db::OpenData(CDSConsultaProduto);

    TMainmForm& form = MainmForm();
    TUniFrameGravaPedido& pedido = form.Screen(form.FrameGravaPedido);
    // These are the order frame's own sets; its CDSDetalhesProduto is distinct from this frame's
    // set of the same name.
    if (!CDSConsultaProduto.IsEmpty()) AcrescentaItem(pedido.CDSProduto_Grid, pedido.CDSDetalhesProduto);

    EditObservacaoPedido->Clear();
    // Emptied only after AcrescentaItem has copied the options and priced the item from them.
    CDSDetalhesProduto.EmptyDataSet();
    MostraOpcoes(*UnimDBGrid1, CDSDetalhesProduto);
    // Run after the append, so the order total includes the new item.
    pedido.Totalizar();

    // "1" reloads and shows the category list and "2" clears and focuses the code entry screen.
    // Any other value stays on this screen.
    if (form.StaTipoLancamentoProduto == "1") {
        TUniFrameListaCategorias& categorias = form.Screen(form.FrameListaCategorias);
        categorias.CarregarCategorias();
        form.ShowScreen(&categorias);
    } else if (form.StaTipoLancamentoProduto == "2") {
        TUniFrameCodigoProduto& codigo = form.Screen(form.FrameCodigoProduto);
        codigo.EditCodigo_Produto->Text.clear();
        codigo.EditCodigo_Produto->SetFocus();
        form.ShowScreen(&codigo);
    }
}

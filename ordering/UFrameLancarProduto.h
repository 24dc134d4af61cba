#pragma once
// Item entry: quantity, options and note of one product, confirmed into the order's working set.
#include <string>
#include <vector>

#include "common/Currency.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/MemTable.h"
#include "platform/web/Form.h"

// An option chosen for an item, as the unit price sees it.
struct OpcaoPreco {
    std::string Tipo;    // TIPO_DETALHE: "A" adds to the price
    Currency Valor;      // VALOR_DETALHE
};

// The unit price of an item: the sale price, then each option in the order it was added. A product whose
// OPCAODETALHE_PRODUTO is exactly "M" adds the options of type "A" and takes any other option's value when
// it is above the price reached so far; any other product adds every option. No rounding.
Currency PrecoUnitario(Currency valorVenda, const std::string& opcaoDetalhe, const std::vector<OpcaoPreco>& opcoes);

// The amount of an item line: quantity times unit price to the ten-thousandth, rounded half up to cents.
Currency ValorTotalItem(double quantidade, Currency valorUnitario);

class TUniFrameLancarProduto : public web::Frame {
public:
    TUniFrameLancarProduto();

    web::Panel* pHeader;                 // the lower part, holding the option grid
    web::DataGrid* UnimDBGrid1;          // the entry option list
    web::Image* imgFundo;
    web::Image* UnimImageProduto;        // the product's picture; hidden when it has none
    web::Button* UnimBitBtnMenos;
    web::NumberEdit* EditQuantidade;     // 0 to 300, three decimal places
    web::Button* UnimBitBtnMais;
    web::Label* UnimLabelNome_Produto;
    web::Button* UnimButtonConfirma;
    web::Label* UnimLabel1;
    web::Memo* EditObservacaoPedido;     // the item's note
    web::Label* UnimLabel2;
    web::Select* EditDetalhe;            // the product's options: "CODE - DESCRIPTION"
    web::Button* UnimBitBtn1;            // adds the option picked in EditDetalhe
    web::Menu* UnimMenuOpcoesProduto;    // hidden; "Confirma" confirms the item

    db::ClientDataSet CDSTemp;
    db::ClientDataSet CDSConsultaProduto;
    // The options added for the entry, in the order they were added (duplicates allowed):
    // CODIGO_DETALHE, DESCRICAO_DETALHE, VALOR_DETALHE, SELECIONADO_DETALHE, TIPO_DETALHE.
    db::MemTable CDSDetalhesProduto;

    int Codigo_Produto = 0;              // the product being entered; set before CarregarProduto

    void UniFrameCreate();
    // Shows the product Codigo_Produto: quantity 1, its name, picture and options. The note and the
    // options already added stay.
    void CarregarProduto();
    // Appends the item and its options to the order's working set (an inactive or missing product
    // appends nothing), totals the order, clears the note and the options, and goes back to where the
    // waiter came from: the root categories (mode "1") or an empty product code (mode "2").
    void ConfirmaProduto();

    void UnimBitBtn1Click();
    void UnimBitBtnMaisClick();
    void UnimBitBtnMenosClick();
    void UnimButtonConfirmaClick();
    void UnimMenuOpcoesProdutoClick(int menuId);

private:
    // Appends to `itens` and `opcoes` (the working set's items and options) the product of the open
    // CDSConsultaProduto as the item numbered after the last, with the entry's quantity, note and options.
    void AcrescentaItem(db::DataSet& itens, db::DataSet& opcoes);
};

/*
 * Builds the product list screen: a search panel at the top, an OK panel at the bottom that
 * returns to the options screen, and a grid between them. CarregarProdutos and
 * UnimButtonFiltrarClick both reload CDSProdutos through LoadList from the same select, ordered by
 * name. The second adds a name filter built from the search text. Prices and stock come only from
 * company 1.
 */
#include "reports/UFrameListaProdutos.h"

#include <string>

#include "common/funcoes.h"
#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/ReportScreens.h"

namespace {

// The inner join drops products that have no PRODUTO_EMPRESA row for company 1. The left join
// keeps products that have no SALDOESTOQUE row, with a null stock that the grid shows empty. There
// is no ORDER BY here, so the filter can add its WHERE before the ordering.
const char* const ProdutosSelect =
    "SELECT A.NOME_PRODUTO, A.CODIGO_PRODUTO, B.VALORVENDA_PRODUTO, C.QTDADE_SALDOESTOQUE  FROM PRODUTO A "
    " JOIN PRODUTO_EMPRESA B ON (B.CODIGO_EMPRESA = 1)  AND (B.CODIGO_PRODUTO = A.CODIGO_PRODUTO) "
    " LEFT JOIN SALDOESTOQUE C ON (C.CODIGO_EMPRESA = 1)  AND (C.CODIGO_PRODUTO = A.CODIGO_PRODUTO) ";

}  // namespace

TUniFrameListaProdutos::TUniFrameListaProdutos() {
    Width = 320;
    Height = 420;

    UnimPanel1 = add<web::Panel>("UnimPanel1");
    UnimPanel1->Align = web::Align::Top;
    UnimPanel1->Width = 320;
    UnimPanel1->Height = 67;
    UnimPanel1->Color = "#f4f4f4";
    UnimEditPesquisa = UnimPanel1->add<web::Edit>("UnimEditPesquisa");
    UnimEditPesquisa->Left = 8;
    UnimEditPesquisa->Top = 10;
    // Leaves room for the button. 320 - 8 - 8 - 89 - 6 = 209, so the edit runs from 8 to 217 and
    // stops 6 pixels before the button at 223.
    UnimEditPesquisa->Width = 320 - 8 - 8 - 89 - 6;
    UnimEditPesquisa->Height = 47;
    UnimEditPesquisa->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    UnimEditPesquisa->AccessibleName = "Pesquisar produto";
    UnimButtonFiltrar = UnimPanel1->add<web::Button>("UnimButtonFiltrar");
    UnimButtonFiltrar->IconCls = "search";
    UnimButtonFiltrar->Left = 320 - 8 - 89;
    UnimButtonFiltrar->Top = 10;
    UnimButtonFiltrar->Width = 89;
    UnimButtonFiltrar->Height = 47;
    UnimButtonFiltrar->Anchors = {.Left = false, .Top = true, .Right = true, .Bottom = false};
    UnimButtonFiltrar->OnClick = [this] { UnimButtonFiltrarClick(); };
    UnimButtonFiltrar->AccessibleName = "Pesquisar";
    UnimEditPesquisa->EnterButton = UnimButtonFiltrar;

    UnimPanel3 = add<web::Panel>("UnimPanel3");
    UnimPanel3->Align = web::Align::Bottom;
    UnimPanel3->Width = 320;
    UnimPanel3->Height = 67;
    UnimPanel3->Color = "#f4f4f4";
    UnimPanel3->Style = "border-top:1px solid #d0d0d0";
    UnimButtonGravarPedido = UnimPanel3->add<web::Button>("UnimButtonGravarPedido");
    UnimButtonGravarPedido->Caption = "OK";
    UnimButtonGravarPedido->UI = "confirm";
    UnimButtonGravarPedido->Left = 320 - 8 - 151;
    UnimButtonGravarPedido->Top = 10;
    UnimButtonGravarPedido->Width = 151;
    UnimButtonGravarPedido->Height = 47;
    UnimButtonGravarPedido->Anchors = {.Left = false, .Top = true, .Right = true, .Bottom = false};
    UnimButtonGravarPedido->OnClick = [this] { UnimButtonGravarPedidoClick(); };

    UnimDBGridListaProdutos = add<web::DataGrid>("UnimDBGridListaProdutos");
    UnimDBGridListaProdutos->Align = web::Align::Client;
    UnimDBGridListaProdutos->AccessibleName = "Produtos";
}

void TUniFrameListaProdutos::CarregarProdutos() {
    LoadList(UniMainModule().CDSProdutos, std::string(ProdutosSelect) + " ORDER BY A.NOME_PRODUTO ",
             *UnimDBGridListaProdutos);
}

// The search text is quoted by QuotedStr with the percent signs inside. An empty search gives LIKE
// '%%', which matches every product whose name is not null.
void TUniFrameListaProdutos::UnimButtonFiltrarClick() {
    LoadList(UniMainModule().CDSProdutos,
             std::string(ProdutosSelect) + " WHERE A.NOME_PRODUTO LIKE " + QuotedStr("%" + UnimEditPesquisa->Text + "%") +
                 " ORDER BY A.NOME_PRODUTO ",
             *UnimDBGridListaProdutos);
}

void TUniFrameListaProdutos::UnimButtonGravarPedidoClick() { MainmForm().ShowOpcoes(); }

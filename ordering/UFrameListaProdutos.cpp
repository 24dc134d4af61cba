/*
 * Lists a category's products with their sale prices and opens item entry for a tapped one.
 * CarregarProdutos reads Codigo_Categoria, so that must be set first. A tap takes the code at the
 * start of the line, sets the entry frame's Codigo_Produto, calls its CarregarProduto, and only
 * then shows it.
 */
#include "ordering/UFrameListaProdutos.h"

#include <string>

#include "common/Regional.h"
#include "common/funcoes.h"
#include "ordering/MainModule.h"
#include "ordering/Mainm.h"
#include "ordering/UFrameLancarProduto.h"
#include "platform/db/OpenData.h"

TUniFrameListaProdutos::TUniFrameListaProdutos() : CDSProdutos(UniMainModule().SQLConectionFirebird, "CDSProdutos") {
    Width = 359;
    Height = 470;

    UnimListProdutos = add<web::List>("UnimListProdutos");
    UnimListProdutos->Align = web::Align::Client;
    UnimListProdutos->Style = "overscroll-behavior:contain";
    UnimListProdutos->OnClick = [this](int, const std::string& linha) { UnimListProdutosClick(linha); };
}

void TUniFrameListaProdutos::CarregarProdutos() {
    UnimListProdutos->Clear();
    CDSProdutos.Close();
    // The inner join on CODIGO_EMPRESA = 1 leaves out products with no row for company 1. With no
    // ORDER BY, the order is whatever the database returns.
    CDSProdutos.CommandText =
        "SELECT A.NOME_PRODUTO, A.CODIGO_PRODUTO, B.VALORVENDA_PRODUTO  FROM PRODUTO A  JOIN PRODUTO_EMPRESA B ON "
        "(B.CODIGO_EMPRESA = 1)  AND (B.CODIGO_PRODUTO = A.CODIGO_PRODUTO)  WHERE A.CODIGO_CATEGORIA = " +
        std::to_string(Codigo_Categoria);
    db::OpenData(CDSProdutos);
    // For example, 12.5 shows as 12.50, and 3.1234 keeps all four decimals.
    for (CDSProdutos.First(); !CDSProdutos.Eof(); CDSProdutos.Next()) {
        // The price as a plain decimal number: the host's separator, no grouping, cents always shown.
        UnimListProdutos->Items.push_back(CDSProdutos.FieldByName("CODIGO_PRODUTO").AsString() + " - " +
                                          CDSProdutos.FieldByName("NOME_PRODUTO").AsString() + " - VALOR: " +
                                          FormatFloat("0.00##", CDSProdutos.FieldByName("VALORVENDA_PRODUTO").AsCurrency()));
    }
}

void TUniFrameListaProdutos::UnimListProdutosClick(const std::string& linha) {
    int codigo = 0;
    // A line without a numeric code still opens item entry, with product 0.
    if (!TryStrToInt(Trim(Extract("-", 1, linha)), codigo)) codigo = 0;
    TUniFrameLancarProduto& lancar = MainmForm().Screen(MainmForm().FrameLancarProduto);
    // Must come before CarregarProduto, which reads this field.
    lancar.Codigo_Produto = codigo;
    lancar.CarregarProduto();
    MainmForm().ShowScreen(&lancar);
}

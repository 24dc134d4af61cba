#pragma once
// Product list: the products of a category with their prices; a tap opens item entry for the product.
#include "platform/db/ClientDataSet.h"
#include "platform/web/Form.h"

class TUniFrameListaProdutos : public web::Frame {
public:
    TUniFrameListaProdutos();

    web::List* UnimListProdutos;     // one line per product: "CODE - NAME - VALOR: PRICE"

    db::ClientDataSet CDSProdutos;

    int Codigo_Categoria = 0;        // the category whose products are listed; set before CarregarProdutos

    // Lists the products of Codigo_Categoria that have a price for the company. Shows nothing by itself.
    void CarregarProdutos();
    // A tapped line: item entry opens with that product.
    void UnimListProdutosClick(const std::string& linha);
};

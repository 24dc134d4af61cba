#pragma once
// The product list: code, name, sale price and stock of every product of company 1, with a filter on
// the name.
#include "platform/web/Form.h"

class TUniFrameListaProdutos : public web::Frame {
public:
    TUniFrameListaProdutos();

    web::Panel* UnimPanel1;
    web::Edit* UnimEditPesquisa;
    web::Button* UnimButtonFiltrar;
    web::DataGrid* UnimDBGridListaProdutos;   // shows CDSProdutos (the data source DSListaProdutos)
    web::Panel* UnimPanel3;
    web::Button* UnimButtonGravarPedido;

    // Loads every product; the load of each visit from the tile or the menu. The search text stays.
    void CarregarProdutos();
    // Loads the products whose name contains the search text as typed (LIKE '%text%').
    void UnimButtonFiltrarClick();
    // "OK": back to the options screen.
    void UnimButtonGravarPedidoClick();
};

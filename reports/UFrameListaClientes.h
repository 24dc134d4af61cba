#pragma once
// The customer list: code, name, CPF and phone of every customer, by name.
#include "platform/web/Form.h"

class TUniFrameListaClientes : public web::Frame {
public:
    TUniFrameListaClientes();

    web::DataGrid* UnimDBGridListaClientes;   // shows CDSClientes (the data source DSListaClientes)
    web::Panel* UnimPanel3;
    web::Button* UnimButtonGravarPedido;

    // Loads every customer; the load of each visit from the tile or the menu.
    void CarregarClientes();
    // "OK": back to the options screen.
    void UnimButtonGravarPedidoClick();
};

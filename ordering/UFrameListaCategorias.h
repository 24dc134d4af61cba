#pragma once
// Category list: the menu's root categories; a tap drills down one level, or lists the products of a
// category that has no subcategories.
#include <string>

#include "platform/db/ClientDataSet.h"
#include "platform/web/Form.h"

class TUniFrameListaCategorias : public web::Frame {
public:
    TUniFrameListaCategorias();

    web::List* UnimListCategorias;   // one line per category: "CODE - NAME"

    db::ClientDataSet CDSCategorias;

    int CodigoCategoria = 0;         // the category tapped last
    std::string StrItem;             // the list line being built

    // Lists the root categories, by name. Shows nothing by itself.
    void CarregarCategorias();
    // A tapped line: its subcategories replace the list; a category without any opens its products,
    // or says "Categoria não possui Produtos" and lists the root categories again.
    void UnimListCategoriasClick(const std::string& linha);

private:
    // The children of category pai (0: the root categories), by name, into CDSCategorias.
    void AbrirCategorias(int pai);
    // The list's lines from CDSCategorias.
    void ListarCategorias();
};

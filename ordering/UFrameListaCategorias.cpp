/*
 * Drills down the category tree one level per tap, using CDSCategorias both to list a level and to
 * test whether a tapped category has children. A tap reads the code at the start of the line,
 * reopens CDSCategorias with that category's children and, when there are none, hands the code to
 * the product list screen. The product list is loaded before it is shown, so an empty category
 * never opens it. CodigoCategoria and StrItem are only working values for the current tap and
 * line.
 */
#include "ordering/UFrameListaCategorias.h"

#include "common/funcoes.h"
#include "ordering/MainModule.h"
#include "ordering/Mainm.h"
#include "ordering/UFrameListaProdutos.h"
#include "platform/db/OpenData.h"
#include "platform/web/Session.h"

namespace {

// Ends at "= " so that AbrirCategorias can append the parent code and the ordering clause.
const char* const SelectCategorias =
    "SELECT NOME_CATEGORIA, CODIGO_CATEGORIA FROM CATEGORIA A  JOIN CATEGORIA_REF B ON (B.CODIGO_CATEG_FILHO = "
    "CODIGO_CATEGORIA)  WHERE  B.CODIGO_CATEG_PAI = ";

}  // namespace

TUniFrameListaCategorias::TUniFrameListaCategorias()
    : CDSCategorias(UniMainModule().SQLConectionFirebird, "CDSCategorias") {
    Width = 380;
    Height = 571;

    UnimListCategorias = add<web::List>("UnimListCategorias");
    UnimListCategorias->Align = web::Align::Client;
    UnimListCategorias->Style = "overscroll-behavior:contain";
    UnimListCategorias->OnClick = [this](int, const std::string& linha) { UnimListCategoriasClick(linha); };
}

void TUniFrameListaCategorias::AbrirCategorias(int pai) {
    CDSCategorias.Close();
    // For pai 7 the query ends "B.CODIGO_CATEG_PAI = 7 ORDER BY A.NOME_CATEGORIA".
    CDSCategorias.CommandText = std::string(SelectCategorias) + std::to_string(pai) + " ORDER BY A.NOME_CATEGORIA";
    db::OpenData(CDSCategorias);
}

void TUniFrameListaCategorias::ListarCategorias() {
    UnimListCategorias->Clear();
    for (CDSCategorias.First(); !CDSCategorias.Eof(); CDSCategorias.Next()) {
        StrItem = CDSCategorias.FieldByName("CODIGO_CATEGORIA").AsString() + " - " +
                  CDSCategorias.FieldByName("NOME_CATEGORIA").AsString();
        UnimListCategorias->Items.push_back(StrItem);
    }
}

void TUniFrameListaCategorias::CarregarCategorias() {
    AbrirCategorias(0);
    ListarCategorias();
}

void TUniFrameListaCategorias::UnimListCategoriasClick(const std::string& linha) {
    // A line whose code does not parse falls back to 0, which reopens the root categories.
    if (!TryStrToInt(Trim(Extract("-", 1, linha)), CodigoCategoria)) CodigoCategoria = 0;

    AbrirCategorias(CodigoCategoria);
    // Children found: they replace the list in place, and the product screen is not touched.
    if (!CDSCategorias.IsEmpty()) {
        ListarCategorias();
        return;
    }

    TUniFrameListaProdutos& produtos = MainmForm().Screen(MainmForm().FrameListaProdutos);
    produtos.Codigo_Categoria = CodigoCategoria;
    produtos.CarregarProdutos();
    if (!produtos.UnimListProdutos->Items.empty()) {
        MainmForm().ShowScreen(&produtos);
        return;
    }
    web::ShowMessage("Categoria não possui Produtos");
    // Falls back to the root level, not to the tapped category's parent.
    CarregarCategorias();
}

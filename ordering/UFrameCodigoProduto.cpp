/*
 * Product-by-code screen. The constructor builds a code box with the shared Limpar/Confirmar row
 * and binds its data set to the session's database connection, so the frame can only be made
 * inside a session. Confirming turns the typed text into a number and checks that the product
 * exists for company 1. It then hands the code to the item-entry screen, loads the product there
 * and shows that screen.
 */
#include "ordering/UFrameCodigoProduto.h"

#include <string>

#include "common/funcoes.h"
#include "ordering/MainModule.h"
#include "ordering/Mainm.h"
#include "ordering/OrderingScreens.h"
#include "ordering/UFrameLancarProduto.h"
#include "platform/db/OpenData.h"
#include "platform/web/Session.h"

TUniFrameCodigoProduto::TUniFrameCodigoProduto() : CDSTemp(UniMainModule().SQLConectionFirebird, "CDSTemp") {
    Width = 308;
    Height = 400;
    Color = "gray";
    Font.Name = "Trebuchet MS";

    imgFundo = add<web::Image>("imgFundo");
    imgFundo->Align = web::Align::Client;
    imgFundo->Stretch = true;

    UnimLabel2 = add<web::Label>("UnimLabel2");
    UnimLabel2->Caption = "Código Produto";
    UnimLabel2->Left = 16;
    UnimLabel2->Top = 27;
    UnimLabel2->Width = 277;
    UnimLabel2->Height = 29;
    UnimLabel2->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    UnimLabel2->Font = {.Name = "Trebuchet MS", .Height = 24, .Bold = false, .Color = "#fff"};

    EditCodigo_Produto = add<web::Edit>("EditCodigo_Produto");
    EditCodigo_Produto->Left = 16;
    EditCodigo_Produto->Top = 56;
    EditCodigo_Produto->Width = 277;
    EditCodigo_Produto->Height = 47;
    EditCodigo_Produto->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    EditCodigo_Produto->Font = {.Name = "Trebuchet MS", .Height = 24, .Bold = false, .Color = ""};
    EditCodigo_Produto->InputMode = "numeric";   // a product code is digits: the phone's number pad
    EditCodigo_Produto->MaxLength = 20;
    EditCodigo_Produto->AccessibleName = UnimLabel2->Caption;

    const CodeButtons buttons = AddCodeButtons(*this);
    UnimBitBtnLimpar = buttons.limpar;
    UnimBitBtnLimpar->OnClick = [this] { UnimBitBtnLimparClick(); };
    UnimBitBtnConfirmaMesa = buttons.confirmar;
    UnimBitBtnConfirmaMesa->OnClick = [this] { UnimBitBtnConfirmaMesaClick(); };
    // Pressing Enter in the code box acts as Confirmar.
    EditCodigo_Produto->EnterButton = UnimBitBtnConfirmaMesa;

    UniFrameCreate();
}

// The image path is relative, so the file is read from the working folder when the frame is built.
void TUniFrameCodigoProduto::UniFrameCreate() { imgFundo->LoadFromFile("fundo_mesquormobile.jpg"); }

void TUniFrameCodigoProduto::UnimBitBtnLimparClick() {
    EditCodigo_Produto->Text.clear();
    EditCodigo_Produto->SetFocus();
}

void TUniFrameCodigoProduto::UnimBitBtnConfirmaMesaClick() {
    // Only a whole number reaches the statement, written anew as digits ("007" is product 7); any
    // other text (letters, a fraction, nothing) has no product.
    int codigo = 0;
    // Surrounding spaces are cut first, so " 12 " looks up product 12. Text such as "12a" or ""
    // shows the not-found message without any query.
    if (!TryStrToInt(Trim(EditCodigo_Produto->Text), codigo)) {
        web::ShowMessage("Produto Não Encontrado");
        return;
    }

    CDSTemp.Close();
    // The company in the join is fixed at 1, so a product with no PRODUTO_EMPRESA row for it
    // counts as not found.
    CDSTemp.CommandText =
        "SELECT * FROM PRODUTO A  JOIN PRODUTO_EMPRESA B ON (B.CODIGO_EMPRESA = 1)  AND (B.CODIGO_PRODUTO = "
        "A.CODIGO_PRODUTO)  WHERE A.CODIGO_PRODUTO = " +
        std::to_string(codigo);
    db::OpenData(CDSTemp);
    if (CDSTemp.IsEmpty()) {
        web::ShowMessage("Produto Não Encontrado");
        return;
    }

    // Screen raises the reload error, before anything changes, if item entry was never created.
    // Otherwise the code is set before CarregarProduto is called.
    TUniFrameLancarProduto& lancar = MainmForm().Screen(MainmForm().FrameLancarProduto);
    lancar.Codigo_Produto = codigo;
    lancar.CarregarProduto();
    MainmForm().ShowScreen(&lancar);
}

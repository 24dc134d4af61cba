/*
 * Lets the waiter confirm a table or tab code by checking it against MESA through the CDSTemp
 * dataset. On success the session's table values are set, the order and category screens are
 * reloaded, and the main form moves to the table options with the table's caption. An unknown code
 * shows a message and aborts, leaving the session and the screen unchanged.
 */
#include "ordering/UFrameSelecionaMesa.h"

#include "common/funcoes.h"
#include "ordering/MainModule.h"
#include "ordering/Mainm.h"
#include "ordering/OrderingScreens.h"
#include "ordering/UFrameGravaPedido.h"
#include "ordering/UFrameListaCategorias.h"
#include "ordering/UFrameOpcoesMesa.h"
#include "platform/db/OpenData.h"
#include "platform/web/Session.h"

// CDSTemp runs its queries on the main module's Firebird connection, and its name appears in the
// dataset's error texts.
TUniFrameSelecionaMesa::TUniFrameSelecionaMesa() : CDSTemp(UniMainModule().SQLConectionFirebird, "CDSTemp") {
    Width = 308;
    Height = 570;
    Color = "gray";
    Font.Name = "Trebuchet MS";
    Font.Height = 24;

    imgFundo = add<web::Image>("imgFundo");
    imgFundo->Align = web::Align::Client;
    imgFundo->Stretch = true;

    UnimLabel2 = add<web::Label>("UnimLabel2");
    UnimLabel2->Caption = "Comanda/Mesa";
    UnimLabel2->Left = 16;
    UnimLabel2->Top = 27;
    UnimLabel2->Width = 277;
    UnimLabel2->Height = 29;
    UnimLabel2->Font.Color = "#fff";

    EditCodigo_Mesa = add<web::Edit>("EditCodigo_Mesa");
    EditCodigo_Mesa->Left = 16;
    EditCodigo_Mesa->Top = 56;
    EditCodigo_Mesa->Width = 277;
    EditCodigo_Mesa->Height = 47;
    EditCodigo_Mesa->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    // Codes of tabs may hold letters: the phone keeps its text keyboard here.
    EditCodigo_Mesa->AccessibleName = UnimLabel2->Caption;

    const CodeButtons buttons = AddCodeButtons(*this);
    UnimBitBtnLimpar = buttons.limpar;
    UnimBitBtnLimpar->OnClick = [this] { UnimBitBtnLimparClick(); };
    UnimBitBtnConfirmaMesa = buttons.confirmar;
    UnimBitBtnConfirmaMesa->OnClick = [this] { UnimBitBtnConfirmaMesaClick(); };
    // Pressing Enter in the code edit acts as the confirm button.
    EditCodigo_Mesa->EnterButton = UnimBitBtnConfirmaMesa;

    UniFrameCreate();
}

void TUniFrameSelecionaMesa::UniFrameCreate() { imgFundo->LoadFromFile("fundo_brivantomobile.jpg"); }

void TUniFrameSelecionaMesa::UnimBitBtnConfirmaMesaClick() {
    TUniMainModule& module = UniMainModule();
    TMainmForm& form = MainmForm();

    // Not trimmed: the code is looked up, kept and shown exactly as typed.
    const std::string codigo = EditCodigo_Mesa->Text;
    // The dataset is closed before its command text changes; OpenData then runs the new query.
    CDSTemp.Close();
    CDSTemp.CommandText = "SELECT * FROM MESA WHERE CODIGO_MESA = " + QuotedStr(codigo);
    db::OpenData(CDSTemp);
    if (CDSTemp.IsEmpty()) {
        web::ShowMessage("MESA/COMANDA Não cadastrada");
        // Abort ends the handler here, so the session keeps its earlier table and no screen
        // changes.
        web::Abort();
    }
    CDSTemp.First();

    // Every confirmation starts the working set anew from the stored order: unsent items are dropped.
    TUniFrameGravaPedido& pedido = form.Screen(form.FrameGravaPedido);
    TUniFrameListaCategorias& categorias = form.Screen(form.FrameListaCategorias);
    // Each dataset is emptied only when it holds rows.
    if (!pedido.CDSProduto_Grid.IsEmpty()) pedido.CDSProduto_Grid.EmptyDataSet();
    if (!pedido.CDSDetalhesProduto.IsEmpty()) pedido.CDSDetalhesProduto.EmptyDataSet();

    module.SisCodigo_Mesa = codigo;
    // The order number is reset, and the new table values are stored, before CarregarPedidoMesa
    // runs.
    module.SisCodigo_Pedido = 0;
    // IDMESA is read from the first matching row.
    module.SisID_Mesa = CDSTemp.FieldByName("IDMESA").AsInteger();

    pedido.CarregarPedidoMesa();
    categorias.CarregarCategorias();

    form.ShowScreen(form.FrameOpcoesMesa);
    form.UnimImageMenu->Visible = true;
    form.UnimLabelMesa->Caption = "Mesa/Comanda: " + EditCodigo_Mesa->Text;
}

void TUniFrameSelecionaMesa::UnimBitBtnLimparClick() { EditCodigo_Mesa->Text.clear(); }

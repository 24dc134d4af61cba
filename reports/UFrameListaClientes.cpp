/*
 * Builds the customer list screen: an OK panel at the bottom that returns to the options screen,
 * and a grid that fills the rest. CarregarClientes reloads the module's CDSClientes with every
 * customer by name and binds it to the grid. LoadList closes the dataset first, so each visit
 * replaces the rows shown before.
 */
#include "reports/UFrameListaClientes.h"

#include "reports/MainModule.h"
#include "reports/Mainm.h"
#include "reports/ReportScreens.h"

namespace {

// Builds the bottom panel and anchors OK to its right edge. 320 - 8 - 151 = 161 is the button's
// left, which leaves 8 pixels between its right edge and the panel's.
web::Button* AddOkPanel(web::Frame& frame, web::Panel*& panel) {
    panel = frame.add<web::Panel>("UnimPanel3");
    panel->Align = web::Align::Bottom;
    panel->Width = 320;
    panel->Height = 67;
    panel->Color = "#f4f4f4";
    panel->Style = "border-top:1px solid #d0d0d0";
    web::Button* ok = panel->add<web::Button>("UnimButtonGravarPedido");
    ok->Caption = "OK";
    ok->UI = "confirm";
    ok->Left = 320 - 8 - 151;
    ok->Top = 10;
    ok->Width = 151;
    ok->Height = 47;
    ok->Anchors = {.Left = false, .Top = true, .Right = true, .Bottom = false};
    return ok;
}

}  // namespace

TUniFrameListaClientes::TUniFrameListaClientes() {
    Width = 320;
    Height = 420;
    UnimButtonGravarPedido = AddOkPanel(*this, UnimPanel3);
    UnimButtonGravarPedido->OnClick = [this] { UnimButtonGravarPedidoClick(); };
    UnimDBGridListaClientes = add<web::DataGrid>("UnimDBGridListaClientes");
    UnimDBGridListaClientes->Align = web::Align::Client;
    UnimDBGridListaClientes->AccessibleName = "Clientes";
}

void TUniFrameListaClientes::CarregarClientes() {
    LoadList(UniMainModule().CDSClientes,
             "SELECT A.CODIGO_CLIENTE, A.NOME_CLIENTE, A.CPF_CLIENTE, A.TELEFONE1_CLIENTE  FROM CLIENTE A "
             " ORDER BY A.NOME_CLIENTE ",
             *UnimDBGridListaClientes);
}

void TUniFrameListaClientes::UnimButtonGravarPedidoClick() { MainmForm().ShowOpcoes(); }

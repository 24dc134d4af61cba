/*
 * Consumption screen. ConsultaConsumo walks the order working set kept by FrameGravaPedido, adds
 * one formatted line per item to the list and sums the amounts into the total label. The OK button
 * returns to the table options. ValorItemConsumo, LinhaConsumo and TotalConsumo hold the
 * arithmetic and the text formats apart from the screen.
 */
#include "ordering/UFrameConsultaConsumo.h"

#include "common/Regional.h"
#include "common/funcoes.h"
#include "ordering/Mainm.h"
#include "ordering/UFrameGravaPedido.h"
#include "ordering/UFrameOpcoesMesa.h"

TUniFrameConsultaConsumo::TUniFrameConsultaConsumo() {
    Width = 320;
    Height = 482;
    Color = "#A0A0A0";

    UnimPanel3 = add<web::Panel>("UnimPanel3");
    UnimPanel3->Align = web::Align::Bottom;
    UnimPanel3->Width = 320;
    UnimPanel3->Height = 93;
    UnimPanel3->Color = "#3B3B3B";

    const web::Font white{.Name = "Trebuchet MS", .Height = 24, .Bold = false, .Color = "#fff"};
    UnimLabel1 = UnimPanel3->add<web::Label>("UnimLabel1");
    UnimLabel1->Caption = "Total Conta:";
    UnimLabel1->Left = 10;
    UnimLabel1->Top = 6;
    UnimLabel1->Width = 140;
    UnimLabel1->Height = 28;
    UnimLabel1->Font = white;

    UnimLabelTotal_Pedido = UnimPanel3->add<web::Label>("UnimLabelTotal_Pedido");
    // This is a design placeholder; ConsultaConsumo replaces it.
    UnimLabelTotal_Pedido->Caption = "R$ 1500,00";
    UnimLabelTotal_Pedido->Alignment = web::TextAlign::Right;
    UnimLabelTotal_Pedido->Left = 150;
    UnimLabelTotal_Pedido->Top = 6;
    UnimLabelTotal_Pedido->Width = 160;
    UnimLabelTotal_Pedido->Height = 28;
    UnimLabelTotal_Pedido->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    UnimLabelTotal_Pedido->Font = white;

    UnimButtonGravarPedido = UnimPanel3->add<web::Button>("UnimButtonGravarPedido");
    UnimButtonGravarPedido->Caption = "OK";
    UnimButtonGravarPedido->IconCls = "reply";
    UnimButtonGravarPedido->UI = "confirm";
    UnimButtonGravarPedido->Left = 100;
    UnimButtonGravarPedido->Top = 40;
    UnimButtonGravarPedido->Width = 120;
    UnimButtonGravarPedido->Height = 47;
    UnimButtonGravarPedido->Font = white;
    // The button is 120 wide, so placing it at half the panel less 60 keeps it centred at any
    // width.
    UnimButtonGravarPedido->Style = "left:calc(50% - 60px)";
    UnimButtonGravarPedido->OnClick = [this] { UnimButtonGravarPedidoClick(); };

    UnimListProdutos = add<web::List>("UnimListProdutos");
    UnimListProdutos->Align = web::Align::Client;
    UnimListProdutos->OnClick = [this](int, const std::string&) { UnimListProdutosClick(); };
}

void TUniFrameConsultaConsumo::ConsultaConsumo() {
    // The list is emptied first, so repeated calls do not pile up lines.
    UnimListProdutos->Clear();
    Currency total;
    TMainmForm& form = MainmForm();
    db::DataSet& itens = form.Screen(form.FrameGravaPedido).CDSProduto_Grid;
    // First() starts from the beginning wherever earlier code left the cursor, and the loop leaves
    // it at the end. An empty working set gives an empty list and "R$0,00".
    for (itens.First(); !itens.Eof(); itens.Next()) {
        const double quantidade = itens.FieldByName("Qtdade_Produto").AsFloat();
        const Currency unitario = itens.FieldByName("Valor_Unitario").AsCurrency();
        // The total is recomputed from quantity and unit price, not summed from the
        // ValorTotal_Item shown on each line.
        total += ValorItemConsumo(quantidade, unitario);
        UnimListProdutos->Items.push_back(LinhaConsumo(itens.FieldByName("Codigo_Produto").AsInteger(),
                                                       itens.FieldByName("Nome_Produto").AsString(), quantidade,
                                                       unitario, itens.FieldByName("ValorTotal_Item").AsCurrency()));
    }
    UnimLabelTotal_Pedido->Caption = TotalConsumo(total);
}

void TUniFrameConsultaConsumo::UnimButtonGravarPedidoClick() {
    TMainmForm& form = MainmForm();
    form.ShowScreen(form.FrameOpcoesMesa);
}

void TUniFrameConsultaConsumo::UnimListProdutosClick() {}

Currency ValorItemConsumo(double quantidade, Currency valorUnitario) {
    // The quantity is cut to ten-thousandths before the product: 0.33333 × 10,00 becomes 0.3333 ×
    // 10,00 = 3.333, rounded to 3,33.
    return Arredonda(Currency::Multiply(Currency::FromDouble(quantidade), valorUnitario), 2, "A");
}

std::string LinhaConsumo(int codigoProduto, const std::string& nomeProduto, double quantidade,
                         Currency valorUnitario, Currency valorTotalItem) {
    // The "##0.00##" pattern shows two to four decimals: 2 gives "2,00" and 1.125 gives "1,125".
    return std::to_string(codigoProduto) + " - " + nomeProduto + " [ QTD: " + FormatFloat("##0.00##", quantidade) +
           " X R$ " + FormatFloat("###,##0.00", valorUnitario) + " = R$ " + FormatFloat("###,##0.00", valorTotalItem) +
           " ]";
}

// There is no space after "R$", unlike the amounts inside each line.
std::string TotalConsumo(Currency total) { return "R$" + FormatFloat("###,##0.00", total); }

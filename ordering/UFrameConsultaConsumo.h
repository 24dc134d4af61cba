#pragma once
// Consumption list: what the table has consumed so far and its total.
#include <string>

#include "common/Currency.h"
#include "platform/web/Form.h"

class TUniFrameConsultaConsumo : public web::Frame {
public:
    TUniFrameConsultaConsumo();

    web::Panel* UnimPanel3;
    web::Label* UnimLabel1;
    web::Label* UnimLabelTotal_Pedido;
    web::Button* UnimButtonGravarPedido;
    web::List* UnimListProdutos;

    // Refills the list and the total from the order working set; reads memory only.
    void ConsultaConsumo();
    void UnimButtonGravarPedidoClick();
    void UnimListProdutosClick();
};

// The amount of one line: quantity times unit price (to the ten-thousandth), rounded half up to cents.
Currency ValorItemConsumo(double quantidade, Currency valorUnitario);

// One line of the list: '12 - Suco [ QTD: 2,00 X R$ 5,50 = R$ 11,00 ]'.
std::string LinhaConsumo(int codigoProduto, const std::string& nomeProduto, double quantidade,
                         Currency valorUnitario, Currency valorTotalItem);

// The total as the screen shows it: 'R$1.234,50'.
std::string TotalConsumo(Currency total);

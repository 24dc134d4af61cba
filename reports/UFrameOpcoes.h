#pragma once
// The options screen: the hub with eight tiles, from which every report and list is reached.
#include "platform/web/Form.h"

class TUniFrameOpcoes : public web::Frame {
public:
    TUniFrameOpcoes();

    web::Image* UnimImageClientes;
    web::Image* UnimImageVendasPorPeriodo;
    web::Image* UnimImageMovimentoCaixa;
    web::Image* UnimImageProdutos;
    web::Image* UnimImageConsultaNFe;
    web::Image* UnimImageResumoCaixa;
    web::Image* UnimImageContasReceber;
    web::Image* UnimImageSair;

    void UnimImageClientesClick();
    void UnimImageVendasPorPeriodoClick();
    void UnimImageMovimentoCaixaClick();
    void UnimImageProdutosClick();
    void UnimImageConsultaNFeClick();
    void UnimImageResumoCaixaClick();
    void UnimImageContasReceberClick();
    void UnimImageSairClick();
};

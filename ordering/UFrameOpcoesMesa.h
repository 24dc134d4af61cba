/*
 * Declares the table-options frame. Its constructor builds every tile, and the public pointers
 * give access to each tile's panel, icon and caption. Each tile's two click handlers call one
 * shared action method.
 */
#pragma once
// Table options: the tiles of what a waiter does at a table. Each tile is a coloured panel with an icon
// and a caption; tapping either runs the tile's action.
#include "platform/web/Form.h"

class TUniFrameOpcoesMesa : public web::Frame {
public:
    TUniFrameOpcoesMesa();

    // Background image that fills the frame; UniFrameCreate loads its file.
    web::Image* imgFundo;

    web::Panel* pHeader;
    web::Image* UnimImage1;
    web::Label* UnimLabelCardapio;
    web::Panel* UnimContainerPanel1;
    web::Image* UnimImageCodigoProduto;
    web::Label* UnimLabel3;
    web::Panel* UnimContainerPanel2;
    web::Image* UnimImage2;
    web::Label* UnimLabel1;
    web::Panel* UnimContainerPanel3;
    web::Image* UnimImage3;
    web::Label* UnimLabel2;
    web::Panel* UnimContainerPanel5;
    web::Image* UnimImage5;
    web::Label* UnimLabel5;
    web::Panel* UnimContainerPanel4;
    web::Image* UnimImage4;
    web::Label* UnimLabel4;
    web::Panel* UnimContainerPanel6;
    web::Image* UnimImage6;
    web::Label* UnimLabel6;
    web::Panel* UnimContainerPanel7;
    web::Image* UnimImage7;
    web::Label* UnimLabel7;

    // Loads the background picture; the constructor calls it last, after every tile exists.
    void UniFrameCreate();

    // The tiles' actions.
    void AbrirCardapio();
    void AbrirCodigoProduto();
    void EnviarPedido();
    void FecharConta();
    void ConsultaConsumo();
    void OutraMesa();
    void Sair();

    // Each pair of handlers, one for the caption and one for the icon, forwards to the same
    // action, so both halves of a tile behave alike.
    void UnimLabelCardapioClick() { AbrirCardapio(); }
    void UnimImage1Click() { AbrirCardapio(); }
    void UnimLabel3Click() { AbrirCodigoProduto(); }
    void UnimImageCodigoProdutoClick() { AbrirCodigoProduto(); }
    // The two Favoritos handlers are defined out of line and only show a message.
    void UnimLabel1Click();
    void UnimImage2Click();
    void UnimLabel2Click() { EnviarPedido(); }
    void UnimImage3Click() { EnviarPedido(); }
    void UnimLabel5Click() { ConsultaConsumo(); }
    void UnimImage5Click() { ConsultaConsumo(); }
    void UnimLabel4Click() { FecharConta(); }
    void UnimImage4Click() { FecharConta(); }
    void UnimLabel6Click() { OutraMesa(); }
    void UnimImage6Click() { OutraMesa(); }
    void UnimLabel7Click() { Sair(); }
    void UnimImage7Click() { Sair(); }
};

/*
 * Builds the hub screen as a grid of four rows of coloured tiles, one narrow and one wide per row,
 * and wires each tile's picture to a method that asks the main form to show another screen. The
 * layout is computed from a fixed design width. Wide tiles stretch with the page while narrow ones
 * keep their size, and "Sair" leads back to the login screen.
 */
#include "reports/UFrameOpcoes.h"

#include <string>

#include "reports/Mainm.h"
#include "reports/ServerModule.h"

namespace {

constexpr int DesignWidth = 357;
constexpr int Gap = 6;
constexpr int NarrowWidth = 102;
// The width left for a wide tile beside a narrow one, with a gap at both page edges and one
// between them: 357 − 102 − 3 × 6 = 237.
constexpr int WideWidth = DesignWidth - NarrowWidth - 3 * Gap;

// Control names for panel, picture and caption, plus the caption text, panel colour, picture file
// and whether the tile is the stretching kind.
struct Tile {
    const char* panel;
    const char* image;
    const char* label;
    const char* caption;
    const char* color;
    const char* picture;
    bool wide;
};

// One tile: a coloured panel with the picture (which alone answers a tap) and the caption under it.
// Narrow tiles keep their width and their side; wide ones stretch with the page.
web::Image* AddTile(web::Frame& frame, const Tile& t, bool left, int top, int height) {
    web::Panel* panel = frame.add<web::Panel>(t.panel);
    panel->Color = t.color;
    panel->Top = top;
    panel->Height = height;
    panel->Width = t.wide ? WideWidth : NarrowWidth;
    // Left tiles start one gap in and right tiles end one gap before the design edge, so a narrow
    // right tile sits at 357 − 6 − 102 = 249 and a wide one at 357 − 6 − 237 = 114.
    panel->Left = left ? Gap : DesignWidth - Gap - panel->Width;
    // A wide tile anchors both sides so it grows with the page; a narrow one anchors only its own
    // side, so it stays against that edge.
    panel->Anchors = {.Left = t.wide || left, .Top = true, .Right = t.wide || !left, .Bottom = false};
    panel->Style = "border-radius:6px;overflow:hidden";

    // The caption first: it takes the bottom edge, the picture the rest.
    web::Label* caption = panel->add<web::Label>(t.label);
    caption->Caption = t.caption;
    caption->Alignment = web::TextAlign::Center;
    caption->Align = web::Align::Bottom;
    caption->Height = 30;
    // Only the tile captioned exactly "Clientes" takes the system highlight-text colour. The test
    // goes through std::string because comparing the raw char pointers would compare addresses.
    caption->Font = {.Name = "Segoe UI", .Height = 20, .Bold = false,
                     .Color = std::string(t.caption) == "Clientes" ? "HighlightText" : "#fff"};
    caption->Style = "font-family:sans-serif;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;"
                     "pointer-events:none";
    web::Image* image = panel->add<web::Image>(t.image);
    image->Align = web::Align::Client;
    image->Stretch = true;
    image->Proportional = true;
    image->Center = true;
    image->Style = "padding:12px 0 4px 0;box-sizing:border-box";
    image->LoadFromFile(ProgramPicture(t.picture));
    // The picture is the tap target, so it carries the caption as its accessible name.
    image->AccessibleName = t.caption;

    return image;
}

}  // namespace

TUniFrameOpcoes::TUniFrameOpcoes() {
    Width = DesignWidth;
    // Four row heights and five gaps: 99 + 87 + 96 + 96 + 30 = 408.
    Height = 99 + 87 + 96 + 96 + 5 * Gap;
    Color = "#81269D";

    const int heights[] = {99, 87, 96, 96};
    // A row's top is one gap plus each earlier row's height and gap, so rows 0 to 3 start at 6,
    // 111, 204 and 306, and the last ends at 402, one gap short of 408.
    auto rowTop = [&](int row) {
        int t = Gap;
        for (int i = 0; i < row; ++i) t += heights[i] + Gap;
        return t;
    };

    // Each row pairs a narrow and a wide tile on opposite sides, alternating the narrow one's
    // side, so the two widths and three gaps fill the design width.
    UnimImageClientes = AddTile(*this, {"UnimPanelClientes", "UnimImageClientes", "UnimLabelClientes", "Clientes",
                                        "#00ACED", "clientes.svg", false}, true, rowTop(0), heights[0]);
    UnimImageVendasPorPeriodo = AddTile(*this, {"UnimPanelVendas", "UnimImageVendasPorPeriodo", "UnimLabelVendas",
                                                "Vendas por Período", "#FF5454", "vendas.svg", true}, false, rowTop(0), heights[0]);
    UnimImageMovimentoCaixa = AddTile(*this, {"UnimPanelMovimento", "UnimImageMovimentoCaixa", "UnimLabelMovimento",
                                              "Movimento de Caixa", "#8080FF", "movimento.svg", true}, true, rowTop(1), heights[1]);
    UnimImageProdutos = AddTile(*this, {"UnimPanelProdutos", "UnimImageProdutos", "UnimLabelProdutos", "Produtos",
                                        "#FABB3D", "produtos.svg", false}, false, rowTop(1), heights[1]);
    UnimImageConsultaNFe = AddTile(*this, {"UnimPanelNFe", "UnimImageConsultaNFe", "UnimLabelNFe", "NFes", "#79C447",
                                           "nfe.svg", false}, true, rowTop(2), heights[2]);
    UnimImageResumoCaixa = AddTile(*this, {"UnimPanelResumo", "UnimImageResumoCaixa", "UnimLabelResumo",
                                           "Resumo de Caixa", "#808080", "resumo.svg", true}, false, rowTop(2), heights[2]);
    UnimImageContasReceber = AddTile(*this, {"UnimPanelReceber", "UnimImageContasReceber", "UnimLabelReceber",
                                             "Contas a Receber", "#FF8000", "receber.svg", true}, true, rowTop(3), heights[3]);
    UnimImageSair = AddTile(*this, {"UnimPanelSair", "UnimImageSair", "UnimLabelSair", "Sair", "#4875B4", "sair.svg",
                                    false}, false, rowTop(3), heights[3]);

    UnimImageClientes->OnClick = [this] { UnimImageClientesClick(); };
    UnimImageVendasPorPeriodo->OnClick = [this] { UnimImageVendasPorPeriodoClick(); };
    UnimImageMovimentoCaixa->OnClick = [this] { UnimImageMovimentoCaixaClick(); };
    UnimImageProdutos->OnClick = [this] { UnimImageProdutosClick(); };
    UnimImageConsultaNFe->OnClick = [this] { UnimImageConsultaNFeClick(); };
    UnimImageResumoCaixa->OnClick = [this] { UnimImageResumoCaixaClick(); };
    UnimImageContasReceber->OnClick = [this] { UnimImageContasReceberClick(); };
    UnimImageSair->OnClick = [this] { UnimImageSairClick(); };
}

void TUniFrameOpcoes::UnimImageClientesClick() { MainmForm().ShowClientes(); }
void TUniFrameOpcoes::UnimImageVendasPorPeriodoClick() { MainmForm().ShowVendaPorPeriodo(); }
void TUniFrameOpcoes::UnimImageMovimentoCaixaClick() { MainmForm().ShowMovimentacaoCaixa(); }
void TUniFrameOpcoes::UnimImageProdutosClick() { MainmForm().ShowProdutos(); }
void TUniFrameOpcoes::UnimImageConsultaNFeClick() { MainmForm().ShowNFe(); }
void TUniFrameOpcoes::UnimImageResumoCaixaClick() { MainmForm().ShowResumoCaixa(); }
void TUniFrameOpcoes::UnimImageContasReceberClick() { MainmForm().ShowContasReceber(); }
// "Sair" only switches back to the login screen; nothing else is reset here.
void TUniFrameOpcoes::UnimImageSairClick() { MainmForm().ShowLogin(); }

/*
 * Builds the table-options screen as eight coloured tiles in four rows of two, and routes each
 * tile's icon and caption to one shared action method. Each action prepares a screen of the main
 * form through MainmForm(), for instance by loading categories or consumption or clearing code
 * edits, and then switches to it. Some actions also set form-wide state, such as the launch type,
 * the table caption and the menu's visibility. Sending and closing go through the order screen's
 * GravarPedido, and an exception from it stops every step after it.
 */
#include "ordering/UFrameOpcoesMesa.h"

#include <functional>
#include <string>

#include "ordering/Mainm.h"
#include "ordering/ServerModule.h"
#include "ordering/UFrameCodigoProduto.h"
#include "ordering/UFrameConsultaConsumo.h"
#include "ordering/UFrameGravaPedido.h"
#include "ordering/UFrameListaCategorias.h"
#include "ordering/UFrameLogin.h"
#include "ordering/UFrameSelecionaMesa.h"
#include "platform/web/Session.h"

namespace {

// The tiles share the screen's width like the design's 357 pixels: 11 pixels at the left, 8 at the right,
// 6 between the two tiles of a row, the narrow one 102 and the wide one 230 of the 332 left over.
constexpr int TileHeight = 86;
// The icon takes the upper 54 of the tile's 86 pixels and the caption the 32 below it. The image
// padding and the label's line height are both derived from these two values.
constexpr int IconHeight = 54;
// At the design width of 357 this gives (357 - 25) * 0.3072 = 102 pixels, which matches the narrow
// tile's pixel Width. The wide formula gives 230 in the same way.
const char* const NarrowWidth = "width:calc((100% - 25px) * 0.3072);";
const char* const WideWidth = "width:calc((100% - 25px) * 0.6928);";

enum class Side { Left, Right };
enum class Size { Narrow, Wide };

// Pointers to the three controls AddTile creates, returned so the constructor can store them in
// the frame's fields.
struct Tile {
    web::Panel* panel;
    web::Image* image;
    web::Label* label;
};

// One tile: the panel in its colour, the icon over the upper part and the caption under it. Icon and
// caption together cover the whole tile, so a tap anywhere on it runs the tile's action.
Tile AddTile(web::Frame& frame, const char* panelName, const char* imageName, const char* labelName,
             const char* caption, const char* icon, const char* color, int left, int top, Size size, Side side,
             std::function<void()> onImage, std::function<void()> onLabel) {
    Tile t;
    t.panel = frame.add<web::Panel>(panelName);
    t.panel->Left = left;
    t.panel->Top = top;
    // The pixel Width is the design size, while the CSS width set in Style makes the tile follow
    // the screen's width.
    t.panel->Width = size == Size::Narrow ? 102 : 230;
    t.panel->Height = TileHeight;
    t.panel->Color = color;
    std::string style = size == Size::Narrow ? NarrowWidth : WideWidth;
    // In CSS, a left tile sits 11 pixels from the left edge. A right tile has left reset to auto
    // and sits 8 pixels from the right edge, so it stays flush with that edge as the screen
    // narrows.
    style += side == Side::Left ? "left:11px;" : "left:auto;right:8px;";
    style += "border-radius:6px;box-shadow:0 2px 4px rgba(0,0,0,.3)";
    t.panel->Style = style;

    t.image = t.panel->add<web::Image>(imageName);
    t.image->Align = web::Align::Client;
    t.image->Stretch = true;
    t.image->Proportional = true;
    // The bottom padding is 86 - 54 - 3 = 29 pixels. With 3 pixels above, this keeps the
    // stretched, proportional icon inside the tile's upper 54 pixels.
    t.image->Style = "padding:3px 0 " + std::to_string(TileHeight - IconHeight - 3) + "px";
    t.image->LoadFromFile(ProgramPicture(icon));
    t.image->OnClick = std::move(onImage);
    t.image->TapOnly = true;   // the caption under it is the tile's button for the keyboard and screen readers

    t.label = t.panel->add<web::Label>(labelName);
    t.label->Caption = caption;
    t.label->Alignment = web::TextAlign::Center;
    t.label->Left = 0;
    t.label->Top = IconHeight;
    // The label starts at the panel's width. Its Left and Right anchors and the CSS left and right
    // of 2 pixels keep it spanning the tile as the tile resizes.
    t.label->Width = t.panel->Width;
    t.label->Height = TileHeight - IconHeight;
    t.label->Anchors = {.Left = true, .Top = true, .Right = true, .Bottom = false};
    t.label->Font = {.Name = "Trebuchet MS", .Height = 24, .Bold = false, .Color = "#fff"};
    // The line height, 86 - 54 - 6 = 26 pixels, holds one line of caption inside the 32-pixel band
    // under the icon.
    std::string labelStyle = "left:2px;right:2px;width:auto;line-height:" + std::to_string(TileHeight - IconHeight - 6) + "px;";
    // A narrow tile on a small phone is about 100 pixels wide: its caption shrinks a little to stay whole.
    if (size == Size::Narrow) labelStyle += "font-size:min(24px, calc((100vw - 25px) * 0.062))";
    // On a 357-pixel screen the narrow caption is (357 - 25) * 0.062 ≈ 20.6 pixels. It reaches the
    // full 24 only on screens of about 412 pixels and wider.
    t.label->Style = labelStyle;
    t.label->OnClick = std::move(onLabel);
    return t;
}

}  // namespace

// Rows start at tops 8, 98, 190 and 282, and each is 86 pixels tall. Every row pairs a narrow and
// a wide tile, and the narrow tile alternates between the left side (rows one and three) and the
// right side (rows two and four).
TUniFrameOpcoesMesa::TUniFrameOpcoesMesa() {
    Width = 357;
    Height = 542;
    Color = "gray";

    // The background image is added before the tiles and fills the whole frame. Its file is loaded
    // by UniFrameCreate at the end of the constructor.
    imgFundo = add<web::Image>("imgFundo");
    imgFundo->Align = web::Align::Client;
    imgFundo->Stretch = true;

    Tile t = AddTile(*this, "pHeader", "UnimImage1", "UnimLabelCardapio", "Cardápio", "cardapio.svg", "#009EEA", 11, 8,
                     Size::Narrow, Side::Left, [this] { UnimImage1Click(); }, [this] { UnimLabelCardapioClick(); });
    // The same Tile value is reused for every tile, so its three pointers are copied into the
    // frame's fields right after each call.
    pHeader = t.panel, UnimImage1 = t.image, UnimLabelCardapio = t.label;
    t = AddTile(*this, "UnimContainerPanel1", "UnimImageCodigoProduto", "UnimLabel3", "Lançar pelo Código", "codigo.svg",
                "#37A280", 119, 8, Size::Wide, Side::Right, [this] { UnimImageCodigoProdutoClick(); },
                [this] { UnimLabel3Click(); });
    UnimContainerPanel1 = t.panel, UnimImageCodigoProduto = t.image, UnimLabel3 = t.label;

    // The Favoritos tile's handlers only show a message.
    t = AddTile(*this, "UnimContainerPanel2", "UnimImage2", "UnimLabel1", "Favoritos", "favoritos.svg", "#FF6A6A", 9, 98,
                Size::Wide, Side::Left, [this] { UnimImage2Click(); }, [this] { UnimLabel1Click(); });
    UnimContainerPanel2 = t.panel, UnimImage2 = t.image, UnimLabel1 = t.label;
    t = AddTile(*this, "UnimContainerPanel3", "UnimImage3", "UnimLabel2", "Enviar", "enviar.svg", "#7171FF", 246, 98,
                Size::Narrow, Side::Right, [this] { UnimImage3Click(); }, [this] { UnimLabel2Click(); });
    UnimContainerPanel3 = t.panel, UnimImage3 = t.image, UnimLabel2 = t.label;

    t = AddTile(*this, "UnimContainerPanel5", "UnimImage5", "UnimLabel5", "Consumo", "consumo.svg", "#808080", 11, 190,
                Size::Narrow, Side::Left, [this] { UnimImage5Click(); }, [this] { UnimLabel5Click(); });
    UnimContainerPanel5 = t.panel, UnimImage5 = t.image, UnimLabel5 = t.label;
    t = AddTile(*this, "UnimContainerPanel4", "UnimImage4", "UnimLabel4", "Fechar Conta", "fecharconta.svg", "#FF8951",
                119, 190, Size::Wide, Side::Right, [this] { UnimImage4Click(); }, [this] { UnimLabel4Click(); });
    UnimContainerPanel4 = t.panel, UnimImage4 = t.image, UnimLabel4 = t.label;

    t = AddTile(*this, "UnimContainerPanel6", "UnimImage6", "UnimLabel6", "Trocar Mesa", "trocarmesa.svg", "#F06AB4", 11,
                282, Size::Wide, Side::Left, [this] { UnimImage6Click(); }, [this] { UnimLabel6Click(); });
    UnimContainerPanel6 = t.panel, UnimImage6 = t.image, UnimLabel6 = t.label;
    t = AddTile(*this, "UnimContainerPanel7", "UnimImage7", "UnimLabel7", "Sair", "sair.svg", "#008080", 247, 282,
                Size::Narrow, Side::Right, [this] { UnimImage7Click(); }, [this] { UnimLabel7Click(); });
    UnimContainerPanel7 = t.panel, UnimImage7 = t.image, UnimLabel7 = t.label;

    // Runs last, once every control exists.
    UniFrameCreate();
}

void TUniFrameOpcoesMesa::UniFrameCreate() { imgFundo->LoadFromFile("fundo_mesquormobile.jpg"); }

// Categories are loaded before the screen is shown. The launch type "1" set here differs from the
// "2" that AbrirCodigoProduto sets, so the form records which of the two entry paths was taken.
void TUniFrameOpcoesMesa::AbrirCardapio() {
    TMainmForm& form = MainmForm();
    form.Screen(form.FrameListaCategorias).CarregarCategorias();
    form.StaTipoLancamentoProduto = "1";
    form.ShowScreen(form.FrameListaCategorias);
}

// Also clears the table-selection code, so that field is empty when its screen is shown again. The
// product code is cleared before the screen is shown, and focus is set only after ShowScreen.
void TUniFrameOpcoesMesa::AbrirCodigoProduto() {
    TMainmForm& form = MainmForm();
    TUniFrameCodigoProduto& codigo = form.Screen(form.FrameCodigoProduto);
    form.Screen(form.FrameSelecionaMesa).EditCodigo_Mesa->Text.clear();
    form.StaTipoLancamentoProduto = "2";
    codigo.EditCodigo_Produto->Text.clear();
    form.ShowScreen(form.FrameCodigoProduto);
    codigo.EditCodigo_Produto->SetFocus();
}

// Neither Favoritos handler opens a screen; both only show this message.
void TUniFrameOpcoesMesa::UnimLabel1Click() { web::ShowMessage("Favoritos não Disponível"); }
void TUniFrameOpcoesMesa::UnimImage2Click() { web::ShowMessage("Favoritos não Disponível"); }

// Totals are computed before GravarPedido writes the order with "A". If GravarPedido raises,
// nothing below runs: there is no success message, the table caption and code stay, and the table
// options stay on screen.
void TUniFrameOpcoesMesa::EnviarPedido() {
    TMainmForm& form = MainmForm();
    TUniFrameGravaPedido& pedido = form.Screen(form.FrameGravaPedido);
    TUniFrameSelecionaMesa& mesa = form.Screen(form.FrameSelecionaMesa);
    pedido.Totalizar();
    pedido.GravarPedido("A");   // raises unless recorded and printed
    // A printer that keeps the tickets without printing them is named, so that someone releases it.
    const std::string& aviso = pedido.AvisoDaProducao();
    // When the production notice is non-empty, it follows on a new line of the same message.
    web::ShowMessage("Pedido Enviado com Sucesso!" + (aviso.empty() ? "" : "\n" + aviso));
    // On success the table is released from the form. Its caption and code are cleared, and the
    // waiter returns to table selection with the cursor in the code edit.
    form.UnimLabelMesa->Caption.clear();
    mesa.EditCodigo_Mesa->Text.clear();
    form.ShowScreen(&mesa);
    mesa.EditCodigo_Mesa->SetFocus();
}

// The table selection is shown before GravarPedido runs with "X". So if it raises, the waiter is
// already on that screen while the success message and the hiding of the menu are skipped.
void TUniFrameOpcoesMesa::FecharConta() {
    TMainmForm& form = MainmForm();
    TUniFrameGravaPedido& pedido = form.Screen(form.FrameGravaPedido);
    form.ShowScreen(form.FrameSelecionaMesa);
    pedido.GravarPedido("X");   // raises unless recorded and the bill printed
    web::ShowMessage("Conta Fechada com Sucesso!");
    // The form's menu is hidden only once the bill has been recorded; EnviarPedido leaves it as it
    // is.
    form.UnimMenu1->Visible = false;
}

// The consumption is loaded before its screen is shown.
void TUniFrameOpcoesMesa::ConsultaConsumo() {
    TMainmForm& form = MainmForm();
    form.Screen(form.FrameConsultaConsumo).ConsultaConsumo();
    form.ShowScreen(form.FrameConsultaConsumo);
}

// Only the typed code is cleared here. The session's table values stay until another code is
// confirmed on the selection screen.
void TUniFrameOpcoesMesa::OutraMesa() {
    TMainmForm& form = MainmForm();
    form.Screen(form.FrameSelecionaMesa).EditCodigo_Mesa->Text.clear();
    form.ShowScreen(form.FrameSelecionaMesa);
}

// Clears the table code so the field starts empty after the next login, then shows the login
// screen. The session's table values are not reset here.
void TUniFrameOpcoesMesa::Sair() {
    TMainmForm& form = MainmForm();
    form.Screen(form.FrameSelecionaMesa).EditCodigo_Mesa->Text.clear();
    form.ShowScreen(form.FrameLogin);
}

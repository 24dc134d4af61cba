/*
 * Adds the Limpar and Confirmar buttons side by side under a code box and returns them for the
 * screen to wire. The left button holds its left position and the right one is anchored right.
 */
#include "ordering/OrderingScreens.h"

CodeButtons AddCodeButtons(web::Frame& frame) {
    web::Button* limpar = frame.add<web::Button>("UnimBitBtnLimpar");
    limpar->Caption = "Limpar";
    limpar->IconCls = "refresh";
    limpar->UI = "confirm";
    limpar->Left = 16;
    limpar->Top = 120;
    limpar->Width = 113;
    limpar->Height = 47;
    // On phones wider than the design the two buttons share the row in equal halves.
    limpar->Style = "width:calc(50% - 24px);padding:0 10px";

    web::Button* confirmar = frame.add<web::Button>("UnimBitBtnConfirmaMesa");
    confirmar->Caption = "Confirmar";
    confirmar->IconCls = "reply";
    confirmar->UI = "confirm";
    // For a 308-pixel design, 308 - 15 - 128 = 165 puts the right edge 15 pixels from the frame's
    // edge, and the right anchor keeps that gap when the frame widens.
    confirmar->Left = 308 - 15 - 128;
    confirmar->Top = 120;
    confirmar->Width = 128;
    confirmar->Height = 47;
    confirmar->Anchors = {.Left = false, .Top = true, .Right = true, .Bottom = false};
    confirmar->Style = "width:calc(50% - 23px);padding:0 10px";
    return {limpar, confirmar};
}

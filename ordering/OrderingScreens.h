#pragma once
// What the ordering screens share: the button row under the code box of the table and product-code screens.
#include "platform/web/Form.h"

// "Limpar" on the left and "Confirmar" on the right under a code box, named "UnimBitBtnLimpar" and
// "UnimBitBtnConfirmaMesa"; the screen sets what they do.
struct CodeButtons {
    web::Button* limpar;
    web::Button* confirmar;
};
CodeButtons AddCodeButtons(web::Frame& frame);

#pragma once
// Consumption list: what the table has consumed so far and its total.
#include "platform/web/Form.h"

class TUniFrameConsultaConsumo : public web::Frame {
public:
    TUniFrameConsultaConsumo();
};

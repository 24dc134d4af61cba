#pragma once
// Item entry: quantity, options and note of one product, confirmed into the order.
#include "platform/web/Form.h"

class TUniFrameLancarProduto : public web::Frame {
public:
    TUniFrameLancarProduto();
};

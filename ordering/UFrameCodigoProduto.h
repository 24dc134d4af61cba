#pragma once
// Product by code: the waiter types a product's code.
#include "platform/web/Form.h"

class TUniFrameCodigoProduto : public web::Frame {
public:
    TUniFrameCodigoProduto();
};

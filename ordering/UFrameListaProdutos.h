#pragma once
// Product list: the products of a category.
#include "platform/web/Form.h"

class TUniFrameListaProdutos : public web::Frame {
public:
    TUniFrameListaProdutos();
};

#pragma once
// Category list: the menu's categories and their subcategories.
#include "platform/web/Form.h"

class TUniFrameListaCategorias : public web::Frame {
public:
    TUniFrameListaCategorias();
};

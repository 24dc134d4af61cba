#pragma once
// Table options: the tiles of what a waiter does at a table.
#include "platform/web/Form.h"

class TUniFrameOpcoesMesa : public web::Frame {
public:
    TUniFrameOpcoesMesa();
};

#include "ordering/UFrameListaProdutos.h"

TUniFrameListaProdutos::TUniFrameListaProdutos() {}

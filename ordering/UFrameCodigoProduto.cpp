#include "ordering/UFrameCodigoProduto.h"

TUniFrameCodigoProduto::TUniFrameCodigoProduto() {}

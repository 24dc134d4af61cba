#include "ordering/UFrameLancarProduto.h"

TUniFrameLancarProduto::TUniFrameLancarProduto() {}

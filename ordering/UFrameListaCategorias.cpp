#include "ordering/UFrameListaCategorias.h"

TUniFrameListaCategorias::TUniFrameListaCategorias() {}

#include "ordering/UFrameOpcoesMesa.h"

TUniFrameOpcoesMesa::TUniFrameOpcoesMesa() {}

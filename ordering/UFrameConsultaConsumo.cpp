#include "ordering/UFrameConsultaConsumo.h"

TUniFrameConsultaConsumo::TUniFrameConsultaConsumo() {}

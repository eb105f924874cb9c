#include "480KPlusG.h"

C480KPlusG::C480KPlusG() = default;

C480KPlusG::~C480KPlusG() = default;

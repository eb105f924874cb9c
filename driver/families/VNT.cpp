#include "VNT.h"

CVNT::CVNT() = default;

CVNT::~CVNT() = default;

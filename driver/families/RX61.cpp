#include "RX61.h"

CRX61::CRX61() = default;

CRX61::~CRX61() = default;

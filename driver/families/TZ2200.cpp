#include "TZ2200.h"

CTZ2200::CTZ2200() = default;

CTZ2200::~CTZ2200() = default;

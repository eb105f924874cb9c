#include "TZ4400.h"

CTZ4400::CTZ4400() = default;

CTZ4400::~CTZ4400() = default;

#include "Q3.h"

CQ3::CQ3() = default;

CQ3::~CQ3() = default;

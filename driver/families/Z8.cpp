#include "Z8.h"

CZ8::CZ8() = default;

CZ8::~CZ8() = default;

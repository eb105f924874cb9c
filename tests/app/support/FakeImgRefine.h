// A stand-in for "ImgRefine.dylib" that records every call: which entry
// point, the 241-byte parameter block as the application sent it, and the
// page's first bytes. Its answers are scripted per entry point. Built as
// "ImgRefine.dylib" in a folder of its own; the tests reach its record and
// script through the extra exports below.
#pragma once

#include <cstdint>

struct FakeImgRefineCall {
    char function[32];
    uint8_t block[241];
};

// What an entry point answers: its return value and status; for DeskewCrop
// the result page's width and lines (0: the input's) and its byte value; for
// lThreshold the result width (0: the input's, cut to whole bytes).
struct FakeImgRefineAnswer {
    int result;
    int status;
    uint32_t width;
    uint32_t lines;
    uint8_t fill;
};

extern "C" {
using FakeImgRefineCallsFunction = int (*)(const FakeImgRefineCall** calls);
using FakeImgRefineScriptFunction = void (*)(const char* function, FakeImgRefineAnswer answer);
using FakeImgRefineResetFunction = void (*)();
using FakeImgRefineInitResultFunction = void (*)(int result);
}

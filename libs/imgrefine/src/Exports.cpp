// The exported entry points: argument checks, the parameter block copied in
// and out (it may sit at any address), and no exception past the C boundary.
#include "ImgRefine.h"

#include "BlankPage.h"
#include "ColorDropOut.h"
#include "DeskewCrop.h"
#include "Despeckle.h"
#include "DynamicThreshold.h"
#include "EdgeCleanup.h"
#include "GrayQuality.h"
#include "IrError.h"

#include <cstring>
#include <new>

using namespace imgrefine;

namespace {

int finish(int code, int* status)
{
    if (status)
        *status = code;
    return code;
}

// Runs `body`, which returns the status of a call that succeeded; a failure
// thrown inside becomes the call's result and status.
template <typename Body>
int guarded(int* status, Body body)
{
    try {
        const int outcome = body();
        if (status)
            *status = outcome;
        return kIROk;
    } catch (const IrError& error) {
        return finish(error.code(), status);
    } catch (const std::bad_alloc&) {
        return finish(kIRErrNoMemory, status);
    } catch (...) {
        return finish(kIRErrInternal, status);
    }
}

// Runs an operation that reads `image` and leaves its result in `target`;
// *result (when given) designates the result afterwards.
template <typename Operation>
int runInto(unsigned char* image, unsigned char* target, unsigned char** result, unsigned char* params,
            int* status, Operation operation)
{
    if (!image || !params)
        return finish(kIRErrArgument, status);
    const int code = guarded(status, [&] {
        IRParamBlock block;
        std::memcpy(&block, params, sizeof block);
        operation(image, target, block);
        std::memcpy(params, &block, sizeof block);
        return kIROk;
    });
    if (code == kIROk && result)
        *result = target;
    return code;
}

// Runs an operation that works in place on `image`.
template <typename Operation>
int runInPlace(unsigned char* image, unsigned char** result, unsigned char* params, int* status,
               Operation operation)
{
    return runInto(image, image, result, params, status,
                   [&operation](uint8_t* page, uint8_t*, IRParamBlock& block) { operation(page, block); });
}

} // namespace

extern "C" {

int InitializeLib(const char*)
{
    return kIROk;
}

int TerminateLib()
{
    return kIROk;
}

int lThreshold(unsigned char* image, unsigned char** result, unsigned char* params, int, int* status)
{
    return runInPlace(image, result, params, status, dynamicThreshold);
}

int DoDespeckle(unsigned char* image, unsigned char** result, unsigned char* params, int, int* status)
{
    return runInPlace(image, result, params, status, despeckle);
}

int AdvColorDrop(unsigned char* image, unsigned char** result, unsigned char* params, int, int* status)
{
    // A caller that hands over a buffer of its own gets the result there.
    unsigned char* target = result && *result ? *result : image;
    return runInto(image, target, result, params, status, colorDropOut);
}

int GrayQuality(unsigned char* image, unsigned char** result, unsigned char* params, int, int* status)
{
    return runInPlace(image, result, params, status, grayQuality);
}

int EdgeCleanup(unsigned char* image, unsigned char** result, unsigned char* params, int, int* status)
{
    return runInPlace(image, result, params, status, edgeCleanup);
}

int BlankPageDetection(unsigned char* image, unsigned char**, unsigned char* params, int, int* status)
{
    if (!image || !params)
        return finish(kIRErrArgument, status);
    return guarded(status, [&] {
        IRParamBlock block;
        std::memcpy(&block, params, sizeof block);
        return detectBlankPage(image, block);
    });
}

int DeskewCrop(unsigned char* image, unsigned char** result, unsigned char* params, int, int* status)
{
    if (!image || !params || !result)
        return finish(kIRErrArgument, status);
    return guarded(status, [&] {
        IRParamBlock block;
        std::memcpy(&block, params, sizeof block);
        const int outcome = deskewCrop(image, result, block);
        std::memcpy(params, &block, sizeof block);
        return outcome;
    });
}

} // extern "C"

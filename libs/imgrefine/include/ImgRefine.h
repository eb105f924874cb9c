// Exported functions of "ImgRefine.dylib". The application binds them by name
// at run time; only the operations it calls are provided.
#ifndef IMGREFINE_H
#define IMGREFINE_H

#include "ImgRefineParams.h"

#define IMGREFINE_EXPORT __attribute__((visibility("default")))

extern "C" {
// The text argument is not used (no key or licence is needed). Returns 0.
IMGREFINE_EXPORT int InitializeLib(const char* text);
IMGREFINE_EXPORT int TerminateLib();

// In place: the result is written into `image`, and *result (when given)
// is set to `image`.
IMGREFINE_EXPORT int lThreshold(unsigned char* image, unsigned char** result,
                                unsigned char* params, int reserved, int* status);
IMGREFINE_EXPORT int DoDespeckle(unsigned char* image, unsigned char** result,
                                 unsigned char* params, int reserved, int* status);
// In place as above, unless *result designates a buffer of the caller's
// other than `image`: the result is then written there and `image` is left
// as it was. That buffer holds at least the result (never larger than the
// page); one that begins inside the page after its start is refused.
IMGREFINE_EXPORT int AdvColorDrop(unsigned char* image, unsigned char** result,
                                  unsigned char* params, int reserved, int* status);
IMGREFINE_EXPORT int GrayQuality(unsigned char* image, unsigned char** result,
                                 unsigned char* params, int reserved, int* status);
IMGREFINE_EXPORT int EdgeCleanup(unsigned char* image, unsigned char** result,
                                 unsigned char* params, int reserved, int* status);
// `result` unused; *status is kIRStatusBlankPage for a blank page, else 0.
IMGREFINE_EXPORT int BlankPageDetection(unsigned char* image, unsigned char** result,
                                        unsigned char* params, int reserved, int* status);
// *result receives a new buffer made with new[] (the caller releases it with
// delete[]); its width and lines go to offsets 157 and 161.
IMGREFINE_EXPORT int DeskewCrop(unsigned char* image, unsigned char** result,
                                unsigned char* params, int reserved, int* status);
}

#endif

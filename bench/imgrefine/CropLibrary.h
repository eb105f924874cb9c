// The DeskewCrop to judge: the one linked into the program, or the export
// of an ImgRefine.dylib loaded from a path, bound by name as the
// application binds it (after its InitializeLib).
#ifndef IMGREFINE_BENCH_CROPLIBRARY_H
#define IMGREFINE_BENCH_CROPLIBRARY_H

#include "ImgRefineParams.h"

#include <string>

namespace imgrefine_bench {

class CropLibrary {
public:
    // The linked-in crop for an empty path.
    explicit CropLibrary(const std::string& path);
    ~CropLibrary();
    CropLibrary(const CropLibrary&) = delete;
    CropLibrary& operator=(const CropLibrary&) = delete;

    IRImageFunction deskewCrop() const { return deskewCrop_; }
    const std::string& name() const { return name_; }

private:
    void* handle_ = nullptr;
    IRImageFunction deskewCrop_ = nullptr;
    std::string name_;
};

} // namespace imgrefine_bench

#endif

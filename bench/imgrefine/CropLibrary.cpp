/*
 * Settles on one crop function at construction, the linked-in one or one looked up in a library
 * that stays loaded until the object is destroyed, so a pointer taken from it must not be used
 * after that.
 */
#include "CropLibrary.h"

#include "ImgRefine.h"

#include <dlfcn.h>

#include <stdexcept>

namespace imgrefine_bench {

CropLibrary::CropLibrary(const std::string& path)
{
    if (path.empty()) {
        deskewCrop_ = DeskewCrop;
        name_ = "linked in";
        return;
    }
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        throw std::runtime_error("cannot load " + path + ": " + dlerror());
    const auto initialise = reinterpret_cast<IRInitializeFunction>(dlsym(handle_, "InitializeLib"));
    deskewCrop_ = reinterpret_cast<IRImageFunction>(dlsym(handle_, "DeskewCrop"));
    // The two lookups are tested first, so a missing InitializeLib is never called; a negative
    // return from it counts as failure.
    if (!initialise || !deskewCrop_ || initialise("") < 0)
        throw std::runtime_error(path + " does not export and start DeskewCrop");
    name_ = path;
}

CropLibrary::~CropLibrary()
{
    if (handle_)
        dlclose(handle_);
}

} // namespace imgrefine_bench

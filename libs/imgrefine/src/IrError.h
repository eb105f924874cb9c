// Failure of an image operation, carrying the result code the caller gets.
#ifndef IMGREFINE_IRERROR_H
#define IMGREFINE_IRERROR_H

#include <stdexcept>

namespace imgrefine {

class IrError : public std::runtime_error {
public:
    IrError(int code, const char* what) : std::runtime_error(what), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

} // namespace imgrefine

#endif

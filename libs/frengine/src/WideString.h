// Conversions between engine strings (wchar_t, UTF-32 on this platform) and
// UTF-8, independent of the process locale.
#ifndef FRENGINE_WIDESTRING_H
#define FRENGINE_WIDESTRING_H

#include <string>

#include "FREngine.h"

namespace fre {

std::string toUtf8(const wchar_t* text);       // null gives ""
std::wstring toWide(const std::string& utf8);  // invalid bytes become U+FFFD
// Decodes UTF-8 into code points; invalid bytes become U+FFFD.
std::u32string toCodePoints(const std::string& utf8);

// A new engine string (freed with freeString); null when out of memory.
BSTR allocString(const std::wstring& text);
BSTR allocString(const std::string& utf8);
void freeString(BSTR text);

// Gives a copy of text to an out parameter; E_OUTOFMEMORY when it cannot.
HRESULT handOutString(const std::string& utf8, BSTR* out);

}  // namespace fre

#endif  // FRENGINE_WIDESTRING_H

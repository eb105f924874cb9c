/*
 * Creates the shared platform object on the first request and hands out that same pointer until it
 * is destroyed.
 */
#include "Platform.h"

#include "MacPlatform.h"

CPlatform* CPlatform::pplatform = nullptr;

CPlatform::~CPlatform() = default;

CPlatform* CPlatform::GetPlatform()
{
    if (!pplatform)
        pplatform = CMacPlatform::GetPlatformInstance();
    return pplatform;
}

void CPlatform::DestroyPlatform()
{
    if (pplatform) {
        delete pplatform;
        pplatform = nullptr;
    }
}

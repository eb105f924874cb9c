/*
 * Turns the status numbers of the USB host into what log lines show: a fixed text and a small
 * positive code.
 */
#include "UsbHost.h"

namespace qmusb {

const char* UsbStatusText(int status)
{
    switch (status) {
    case USB_OK: return "success";
    case USB_ERROR_IO: return "input/output error";
    case USB_ERROR_INVALID_PARAM: return "invalid parameter";
    case USB_ERROR_ACCESS: return "access denied (insufficient permissions)";
    case USB_ERROR_NO_DEVICE: return "no such device (it may have been disconnected)";
    case USB_ERROR_NOT_FOUND: return "entity not found";
    case USB_ERROR_BUSY: return "resource busy";
    case USB_ERROR_TIMEOUT: return "operation timed out";
    case USB_ERROR_OVERFLOW: return "overflow";
    case USB_ERROR_PIPE: return "pipe error (endpoint stalled)";
    case USB_ERROR_INTERRUPTED: return "system call interrupted";
    case USB_ERROR_NO_MEM: return "insufficient memory";
    case USB_ERROR_NOT_SUPPORTED: return "operation not supported";
    case USB_ERROR_CANCELLED: return "transfer cancelled";
    case USB_ERROR_OTHER: return "other error";
    // Also catches numbers outside the enum, so the result is never null and can go straight to a
    // %s.
    default: return "unknown error";
    }
}

uint32_t UsbStatusCode(int status)
{
    // Negating first gives the magnitude: USB_ERROR_OTHER, -99, becomes 99 (0x63), and USB_OK
    // stays 0.
    return static_cast<uint32_t>(-status) & 0x3FFF;
}

}  // namespace qmusb

/*
 * Defines the shared page tables and frees their buffers.
 */
#include "pagering.h"

#include <cstring>

PageSlot usedBuffer[kPageRingSize] = {};
PageSlot scanBuffer[kPageRingSize] = {};
IMAGEINFO scanImageInfo = {};

void clearPageTables()
{
    memset(usedBuffer, 0, sizeof usedBuffer);
    memset(scanBuffer, 0, sizeof scanBuffer);
}

void freePageBuffers()
{
    for (PageSlot& slot : usedBuffer)
        delete[] slot.data;
    // Clearing the freed pointers lets a second call delete only nulls.
    clearPageTables();
}

// Deskew and crop can turn a page into a larger one than its buffer holds.
// The buffer belongs to the scan job's page table, which the scan thread
// reads again at the next page that uses the entry: the larger buffer has to
// take the old one's place there.
#pragma once

#include <cstdint>
#include <functional>

// Replaces the page buffer `old` by a new one of `size` bytes in the table
// that owns it, freeing the old one; returns the new buffer, or null (and
// changes nothing) when no entry holds `old`.
using PageBufferSwap = std::function<uint8_t*(uint8_t* old, uint32_t size)>;

// The swap over a table of `count` entries with `data` and `size` members
// (the job's usedBuffer), buffers made with new[]. The search stops at the
// first empty entry.
template <class Slot>
PageBufferSwap pageTableSwap(Slot* table, int count)
{
    return [table, count](uint8_t* old, uint32_t size) -> uint8_t* {
        for (int i = 0; i < count && table[i].data != nullptr; ++i) {
            if (reinterpret_cast<uint8_t*>(table[i].data) != old)
                continue;
            auto* fresh = new uint8_t[size];
            delete[] reinterpret_cast<uint8_t*>(table[i].data);
            table[i].data = reinterpret_cast<decltype(table[i].data)>(fresh);
            table[i].size = size;
            return fresh;
        }
        return nullptr;
    };
}

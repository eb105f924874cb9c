#include "TaggedProtocol.h"

#include "Utilities.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>

namespace tagged {

namespace {

uint64_t Seed()
{
    std::random_device device;
    const uint64_t clock = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (uint64_t(device()) << 32) ^ device() ^ clock;
}

// A bijective mix of a 64-bit counter: distinct counters give distinct
// values, so two codes in a row never repeat.
uint64_t Mix(uint64_t x)
{
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 31;
    return x;
}

}  // namespace

uint32_t NextCheckCode()
{
    static std::atomic<uint64_t> counter{Seed()};
    static std::atomic<uint32_t> last{0};
    uint32_t code;
    // The low half of a bijection can repeat; draw again until it differs
    // from the code handed out last.
    do
        code = static_cast<uint32_t>(Mix(counter.fetch_add(0x9E3779B97F4A7C15ull)));
    while (code == last.load());
    last = code;
    return code;
}

uint32_t BuildCommandBlock(uint8_t* block, uint16_t code, uint16_t parameter, uint64_t dataLength)
{
    memset(block, 0, kCommandBlockSize);
    memcpy(block, kCommandSignature, 8);
    PutLE64(block + kCmdDataLength, dataLength);
    const uint32_t checkCode = NextCheckCode();
    PutLE32(block + kCmdCheckCode, checkCode);
    PutLE16(block + kCmdCode, code);
    PutLE16(block + kCmdParameter, parameter);
    return checkCode;
}

StatusBlock ParseStatusBlock(const uint8_t* block)
{
    StatusBlock status;
    status.idValid = memcmp(block, kStatusId, 4) == 0;
    status.code = GetLE32(block + kStsCode);
    status.dataSize = GetLE64(block + kStsDataSize);
    status.checkCode = GetLE32(block + kStsCheckCode);
    return status;
}

}  // namespace tagged

// Writes the bundle's multi-feed alarm sound: a short two-tone warble as a
// 16-bit mono PCM WAV file, drawn here so that the bundle ships no sound
// made elsewhere. Run by the build: alarmsound <output file>.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kSampleRate = 22050;
constexpr double kToneSeconds = 0.12;
constexpr double kFadeSeconds = 0.006;     // no click at a tone's edges
constexpr double kLoudness = 0.6 * 32767;
constexpr double kTones[] = {1318.5, 987.8, 1318.5, 987.8};   // E6, B5, twice
constexpr double kPi = 3.14159265358979323846;

void put16(std::vector<uint8_t>& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void putText(std::vector<uint8_t>& out, const char* text)
{
    for (; *text != '\0'; ++text)
        out.push_back(static_cast<uint8_t>(*text));
}

std::vector<int16_t> samples()
{
    const auto toneLength = static_cast<uint32_t>(kToneSeconds * kSampleRate);
    const auto fadeLength = static_cast<uint32_t>(kFadeSeconds * kSampleRate);
    std::vector<int16_t> all;
    for (double frequency : kTones) {
        for (uint32_t i = 0; i < toneLength; ++i) {
            const uint32_t edge = std::min(i, toneLength - 1 - i);
            const double gain = edge < fadeLength ? double(edge) / fadeLength : 1.0;
            const double wave = std::sin(2 * kPi * frequency * i / kSampleRate);
            all.push_back(static_cast<int16_t>(std::lround(kLoudness * gain * wave)));
        }
    }
    return all;
}

std::vector<uint8_t> waveFile(const std::vector<int16_t>& pcm)
{
    const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
    std::vector<uint8_t> out;
    putText(out, "RIFF");
    put32(out, 36 + dataBytes);
    putText(out, "WAVE");
    putText(out, "fmt ");
    put32(out, 16);                 // the PCM format block
    put16(out, 1);                  // PCM
    put16(out, 1);                  // mono
    put32(out, kSampleRate);
    put32(out, kSampleRate * 2);    // bytes per second
    put16(out, 2);                  // bytes per frame
    put16(out, 16);                 // bits per sample
    putText(out, "data");
    put32(out, dataBytes);
    for (int16_t sample : pcm)
        put16(out, static_cast<uint16_t>(sample));
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.wav>\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> bytes = waveFile(samples());
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}

/*
 * Builds the 256-colour halftone palette once and maps 24-bit colours to its indices through one
 * shared lookup table. nearestIndex finds the exact nearest entry for a single colour. The Lut
 * calls it for a whole block of 4096 neighbouring colours the first time any colour in that block
 * is asked for. mapToHalftone and reduceToHalftone both read through the one Lut instance, which
 * every thread shares.
 */
#include "platform/images/HalftonePalette.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform::images {
namespace {

constexpr std::uint32_t kLowStatic[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                          0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
constexpr std::uint32_t kHighStatic[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                           0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
// The cube follows the ten low statics and the greys follow the 216 cube entries, so the high
// statics start at 10 + 216 + 20 = 246 and the four runs fill exactly 256 entries.
constexpr int kCubeFirst = 10;
constexpr int kGreyFirst = kCubeFirst + 216;
constexpr int kGreyCount = 20;
constexpr int kHighFirst = kGreyFirst + kGreyCount;

std::array<std::uint32_t, 256> buildPalette() {
    std::array<std::uint32_t, 256> p{};
    for (int i = 0; i < 10; ++i) {
        p[static_cast<std::size_t>(i)] = kLowStatic[i];
        p[static_cast<std::size_t>(kHighFirst + i)] = kHighStatic[i];
    }
    for (std::uint32_t r = 0; r < 6; ++r) {
        for (std::uint32_t g = 0; g < 6; ++g) {
            for (std::uint32_t b = 0; b < 6; ++b) {
                // Each level times 51 spans 0 to 255 in five equal steps; for example r = 2, g =
                // 0, b = 5 sets index 10 + 72 + 0 + 5 = 87 to 0x6600FF.
                p[kCubeFirst + 36 * r + 6 * g + b] = (r * 51) << 16 | (g * 51) << 8 | (b * 51);
            }
        }
    }
    // k runs from 1 to 20, so neither black nor white is repeated: k = 1 gives 12 and k = 20 gives
    // 243.
    for (std::uint32_t k = 1; k <= kGreyCount; ++k) {
        const std::uint32_t v = (255 * k + 10) / 21; // rounded k/21 of full white
        p[kGreyFirst + k - 1] = v << 16 | v << 8 | v;
    }
    return p;
}

int distance2(std::uint32_t colour, int r, int g, int b) {
    const int dr = static_cast<int>(colour >> 16 & 0xFF) - r;
    const int dg = static_cast<int>(colour >> 8 & 0xFF) - g;
    const int db = static_cast<int>(colour & 0xFF) - b;
    return dr * dr + dg * dg + db * db;
}

// Exact nearest entry: the cube is a product of levels, so its nearest point is found per
// channel; the statics and the greys are few enough to compare one by one.
std::uint8_t nearestIndex(int r, int g, int b) {
    const auto& p = halftonePalette();
    // (c + 25) / 51 rounds a channel to its nearest level: 76 gives level 1 (51, off by 25) and 77
    // gives level 2 (102, off by 25). The levels are 51 apart, an odd step, so no integer channel
    // lies halfway between two of them.
    int best = kCubeFirst + 36 * ((r + 25) / 51) + 6 * ((g + 25) / 51) + (b + 25) / 51;
    int bestD = distance2(p[static_cast<std::size_t>(best)], r, g, b);
    auto consider = [&](int index) {
        const int d = distance2(p[static_cast<std::size_t>(index)], r, g, b);
        // Ties go to the lower index, so a colour that is both a static and a cube entry maps to
        // the static one; black, for instance, maps to 0 and not 10.
        if (d < bestD || (d == bestD && index < best)) {
            best = index;
            bestD = d;
        }
    };
    for (int i = 0; i < 10; ++i) {
        consider(i);
        consider(kHighFirst + i);
    }
    for (int i = 0; i < kGreyCount; ++i) {
        consider(kGreyFirst + i);
    }
    return static_cast<std::uint8_t>(best);
}

// 2^24 entries grouped in 4096 blocks of 16 x 16 x 16 colours; a block is computed when a pixel
// first falls into it. Each block is one contiguous 4 KiB run, so untouched blocks cost no memory.
class Lut {
public:
    // The 16 MiB array is left uninitialised; m_ready guards every read of a block.
    Lut() : m_table(new std::uint8_t[std::size_t{1} << 24]) {}

    std::uint8_t operator()(std::uint32_t rgb) {
        // The block is the top nibble of each channel and local is the bottom nibble, so 0x12AB34
        // reads block 0x1A3, local 0x2B4, entry 0x1A32B4.
        const std::uint32_t block = (rgb >> 12 & 0xF00) | (rgb >> 8 & 0xF0) | (rgb >> 4 & 0xF);
        // This acquire load pairs with the release store in fill, so a thread that sees the flag
        // also sees the block's bytes.
        if (!m_ready[block].load(std::memory_order_acquire)) {
            fill(block);
        }
        const std::uint32_t local = (rgb >> 8 & 0xF00) | (rgb >> 4 & 0xF0) | (rgb & 0xF);
        return m_table[block << 12 | local];
    }

private:
    void fill(std::uint32_t block) {
        std::lock_guard lock(m_mutex);
        // Checked again under the lock because another thread may have filled the block since the
        // unlocked check; relaxed is enough here because the mutex orders it.
        if (m_ready[block].load(std::memory_order_relaxed)) {
            return;
        }
        const int r0 = static_cast<int>(block >> 8) << 4;
        const int g0 = static_cast<int>(block >> 4 & 0xF) << 4;
        const int b0 = static_cast<int>(block & 0xF) << 4;
        std::uint8_t* out = &m_table[block << 12];
        for (int r = 0; r < 16; ++r) {
            for (int g = 0; g < 16; ++g) {
                for (int b = 0; b < 16; ++b) {
                    *out++ = nearestIndex(r0 + r, g0 + g, b0 + b);
                }
            }
        }
        // The flag is set only after all 4096 entries are written.
        m_ready[block].store(true, std::memory_order_release);
    }

    std::unique_ptr<std::uint8_t[]> m_table;
    std::atomic<bool> m_ready[4096] = {};
    std::mutex m_mutex;
};

Lut& lut() {
    // A function-local static is constructed once, on first use, even when several threads arrive
    // at the same time.
    static Lut instance;
    return instance;
}

} // namespace

const std::array<std::uint32_t, 256>& halftonePalette() {
    static const std::array<std::uint32_t, 256> palette = buildPalette();
    return palette;
}

void mapToHalftone(const std::uint32_t* argb32, std::size_t count, std::uint8_t* indices) {
    Lut& table = lut();
    // 0xFFFFFFFF has its top byte set, which a masked colour never has, so the first pixel always
    // takes a lookup.
    std::uint32_t lastColour = 0xFFFFFFFF;
    std::uint8_t lastIndex = 0;
    std::size_t i = 0;
    while (i < count) {
        const std::uint32_t rgb = argb32[i] & 0xFFFFFF;
        if (rgb != lastColour) {
            lastColour = rgb;
            lastIndex = table(rgb);
            indices[i++] = lastIndex;
            continue;
        }
        indices[i++] = lastIndex;
        // Within a run: maps are mostly long runs of one colour, taken eight pixels at a time
        // (a loop the compiler vectorises).
        while (i + 8 <= count) {
            std::uint32_t differs = 0;
            for (std::size_t k = 0; k < 8; ++k) {
                // differs stays zero only when all eight pixels match the run colour in their low
                // 24 bits. Any mismatch, and a tail of fewer than eight pixels, goes back to the
                // one-at-a-time path.
                differs |= (argb32[i + k] & 0xFFFFFF) ^ lastColour;
            }
            if (differs != 0) {
                break;
            }
            std::memset(indices + i, lastIndex, 8);
            i += 8;
        }
    }
}

void reduceToHalftone(std::uint32_t* argb32, std::size_t count) {
    const auto& p = halftonePalette();
    Lut& table = lut();
    for (std::size_t i = 0; i < count; ++i) {
        // Palette entries have a zero top byte, so this also clears the top byte of the pixel.
        argb32[i] = p[table(argb32[i] & 0xFFFFFF)];
    }
}

} // namespace platform::images

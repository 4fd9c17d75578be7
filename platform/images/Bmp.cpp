/*
 * Writes and reads Windows bitmap files. The encoders build the 14-byte file header and 40-byte
 * info header with headers(), add a colour table or bit-field masks, then lay the pixel rows out
 * bottom-up, each padded to a multiple of 4 bytes. 8-bit output either comes from a given palette
 * or maps 32-bit pixels onto the halftone palette. For decoding, parseBmp reads the first 4096
 * bytes of a ByteSource, checks the headers against the file size and returns a Layout. decodeBmp
 * and decodeBmpCompact then read uncompressed rows one at a time through Layout::row, or expand a
 * run-length stream with expandRunLength. Every malformed input ends in a vcl::FileError that
 * names the file.
 */
#include "platform/images/Bmp.h"

#include "platform/images/HalftonePalette.h"
#include "platform/vcl/AtomicFile.h"
#include "platform/vcl/Errors.h"
#include "platform/vcl/RegularFile.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace platform::images {
namespace {

// Sizes of the two headers and the compression codes, as stored in the bitmap headers.
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiRle8 = 1;
constexpr std::uint32_t kBiRle4 = 2;
constexpr std::uint32_t kBiBitfields = 3;

// Little-endian, like every multi-byte field in a bitmap; only the low 16 bits of v are written.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Bytes in one row, rounded up to a multiple of 4. Width 5 at 8 bits gives (40 + 31) / 32 * 4 = 8;
// width 3 at 24 bits gives 12.
std::size_t strideOf(int width, int bits) {
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
}

// Headers, palette or masks; returns the buffer with room reserved for the pixel rows.
std::string headers(int width, int height, int bits, std::uint32_t compression, std::string_view tables) {
    const std::size_t stride = strideOf(width, bits);
    const std::size_t imageSize = stride * static_cast<std::size_t>(height);
    const std::uint32_t offset =
        kFileHeaderSize + kInfoHeaderSize + static_cast<std::uint32_t>(tables.size());
    // File header: signature, total size, reserved, pixel offset. Info header: size, width,
    // height, one plane, bits, compression, image size, two resolutions left 0, colours used and
    // important colours. Colours used is 256 only for 8-bit output.
    std::string out;
    out.reserve(offset + imageSize);
    out += "BM";
    put32(out, static_cast<std::uint32_t>(offset + imageSize));
    put32(out, 0);
    put32(out, offset);
    put32(out, kInfoHeaderSize);
    put32(out, static_cast<std::uint32_t>(width));
    put32(out, static_cast<std::uint32_t>(height)); // positive: bottom-up rows
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(bits));
    put32(out, compression);
    put32(out, static_cast<std::uint32_t>(imageSize));
    put32(out, 0);
    put32(out, 0);
    put32(out, bits == 8 ? 256 : 0);
    put32(out, 0);
    // The tables sit between the headers and the pixels, which is why offset counts their size.
    out += tables;
    return out;
}

// Any size rejection from checkImageSize is reported as a failure to create the target file, so
// writers fail with the path rather than with a size message.
void checkWritable(int width, int height, const std::filesystem::path& path) {
    try {
        checkImageSize(width, height);
    } catch (const vcl::Exception&) {
        throw vcl::FileCreateError(path.string());
    }
}

// Every decoding failure has the same message shape: the reason in parentheses, then the file
// name.
[[noreturn]] void invalid(const std::string& name, const std::string& why) {
    throw vcl::FileError("Bitmap image is not valid (" + why + "): " + name);
}

// Little-endian reads with no bounds check of their own; callers make sure b holds the bytes
// first.
std::uint32_t get16(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t get32(std::string_view b, std::size_t at) {
    return get16(b, at) | get16(b, at + 2) << 16;
}

// One channel of a bit-field pixel: shift, width, and the 8-bit value of every field value when
// the field is at most 8 bits wide (wider fields keep their top 8 bits).
struct Channel {
    // shift counts the zero bits below the mask and bits the length of the run of ones above them;
    // mask 0xF800 gives shift 11 and bits 5.
    int shift = 0;
    int bits = 0;
    std::uint32_t mask = 0;

    explicit Channel(std::uint32_t m) : mask(m) {
        // A zero mask leaves shift and bits at 0, and operator() then yields 0 for that channel.
        if (m == 0) {
            return;
        }
        while ((m & 1) == 0) {
            m >>= 1;
            ++shift;
        }
        while (m & 1) {
            m >>= 1;
            ++bits;
        }
    }
    // Once the zeros are shifted out, a contiguous mask is all ones, so adding 1 clears every set
    // bit. 0b11111 + 1 & 0b11111 is 0, while 0b101 + 1 & 0b101 leaves 0b100.
    bool contiguous() const { return mask == 0 || (((mask >> shift) + 1) & (mask >> shift)) == 0; }
    std::uint32_t operator()(std::uint32_t px) const {
        if (bits == 0) {
            return 0;
        }
        const std::uint32_t v = (px & mask) >> shift;
        // A field of 8 bits or more keeps its top 8 bits: a 10-bit 1023 becomes 255.
        if (bits >= 8) {
            return v >> (bits - 8);
        }
        // A narrower field is widened by repeating its bits downward, so full scale maps to 255. A
        // 5-bit 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
        std::uint32_t r = v << (8 - bits);
        for (int s = bits; s < 8; s += bits) {
            r |= r >> bits;
        }
        return r & 0xFF;
    }
};

// Hands the indices of a run-length stream (8 or 4 bits per index) to put(top-down row, x, index).
// The stream starts at the bottom row; pixels that a delta, an early end of line or an early end of
// bitmap skip are not handed over (they keep index 0). A row may run on into the padding that the row would
// have uncompressed (some writers encode it), whose pixels are dropped; every run is checked
// against that padded row and the image before it is drawn, and the stream must end with its
// end-of-bitmap code.
template <class Put>
void expandRunLength(std::string_view s, int width, int height, bool fourBits, const std::string& name,
                     Put&& put) {
    // This is how many pixels a padded row holds. At width 5, an 8-bit row is 8 bytes, so 8
    // pixels; a 4-bit row is 4 bytes, which times 2 is also 8 pixels.
    const auto padded = static_cast<std::int64_t>(strideOf(width, fourBits ? 4 : 8) * (fourBits ? 2 : 1));
    std::size_t at = 0;
    std::int64_t x = 0;
    std::int64_t y = 0; // from the bottom
    const auto byteAt = [&s](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    // The check compares the bytes left with n, so at + n is never computed and cannot overflow.
    const auto need = [&](std::size_t n) {
        if (s.size() - at < n) {
            invalid(name, "truncated run-length data");
        }
    };
    // The k-th index of a run: whole bytes, or high nibble then low nibble.
    const auto index = [fourBits](std::uint8_t packed, unsigned k) {
        return fourBits ? static_cast<std::uint8_t>(k % 2 == 0 ? packed >> 4 : packed & 0x0F) : packed;
    };
    // Draws the colours of indexAt(0) to indexAt(count - 1) from the current position on.
    const auto place = [&](unsigned count, const auto& indexAt) {
        // Each run is checked before any pixel is put: a run on a row past the top, or longer than
        // what is left of the padded row, rejects the file.
        if (y >= height) {
            invalid(name, "run-length data past the last row");
        }
        if (static_cast<std::int64_t>(count) > padded - x) {
            invalid(name, "run past the end of a row");
        }
        // y counts from the bottom, but put receives the top-down row.
        const auto row = static_cast<int>(height - 1 - y);
        // Only pixels left of width are put; the rest of the run lies in the padding and is
        // dropped.
        for (unsigned k = 0; k < count && x + k < width; ++k) {
            put(row, static_cast<int>(x + k), indexAt(k));
        }
        x += count;
    };
    for (;;) {
        need(2);
        const unsigned count = byteAt(at);
        const std::uint8_t value = byteAt(at + 1);
        at += 2;
        // An encoded run repeats one byte count times. At 4 bits its two nibbles alternate, so
        // count 3 with 0x12 draws 1, 2, 1.
        if (count > 0) {
            place(count, [&](unsigned k) { return index(value, k); });
            continue;
        }
        switch (value) {
        case 0: // end of line
            // An end of line on a row already past the top is refused, so y never climbs further
            // beyond height.
            if (y >= height) {
                invalid(name, "run-length data past the last row");
            }
            x = 0;
            ++y;
            break;
        case 1: // end of bitmap
            // The only exit from the loop without an error, so a stream lacking this code runs
            // into need(2) and fails as truncated.
            return;
        case 2: { // delta: right and up
            need(2);
            const std::int64_t dx = byteAt(at);
            const std::int64_t dy = byteAt(at + 1);
            at += 2;
            // A delta may land x exactly at padded, but it must leave y inside the image.
            if (x + dx > padded || y + dy >= height) {
                invalid(name, "run-length delta outside the image");
            }
            x += dx;
            y += dy;
            break;
        }
        default: { // absolute run of `value` indices, padded to a 16-bit boundary
            // At 4 bits two indices share a byte, so value 5 needs 3 bytes; the data is padded to
            // an even count, so 4 bytes are consumed. An 8-bit run of 3 also consumes 4.
            const std::size_t bytes = fourBits ? (value + 1u) / 2 : value;
            need(bytes + bytes % 2);
            // In 4-bit mode the k-th index comes from byte k / 2, from its high nibble when k is
            // even.
            place(value, [&](unsigned k) { return index(byteAt(at + (fourBits ? k / 2 : k)), k); });
            at += bytes + bytes % 2;
            break;
        }
        }
    }
}

} // namespace

namespace {

// The headers and colour table of an uncompressed 8-bit bitmap, the pixels still to come.
std::string headersOf8Bits(int width, int height, const std::array<std::uint32_t, 256>& palette,
                           const std::filesystem::path& path) {
    checkWritable(width, height, path);
    std::string table;
    for (const std::uint32_t c : palette) {
        // Stored as blue, green, red, then a zero byte; the top byte of each palette entry is
        // dropped.
        put32(table, c & 0xFFFFFF); // B, G, R, 0
    }
    return headers(width, height, 8, kBiRgb, table);
}

} // namespace

std::string encodeBmp8(int width, int height, const std::uint8_t* topDownIndices,
                       const std::array<std::uint32_t, 256>& palette, const std::filesystem::path& path) {
    std::string out = headersOf8Bits(width, height, palette, path);
    const std::size_t stride = strideOf(width, 8);
    const auto w = static_cast<std::size_t>(width);
    out.reserve(out.size() + stride * static_cast<std::size_t>(height));
    // File rows go bottom-up: the last top-down row comes first, each followed by stride - w zero
    // bytes.
    for (int y = height - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const char*>(topDownIndices + static_cast<std::size_t>(y) * w);
        out.append(row, w);
        out.append(stride - w, '\0');
    }
    return out;
}

namespace {

// With `clear` (the same pixels, writable), each row is set to clearTo once it is mapped.
std::string halftoneBmp8(int width, int height, const std::uint32_t* topDownArgb32, std::uint32_t* clear,
                         std::uint32_t clearTo, const std::filesystem::path& path) {
    std::string out = headersOf8Bits(width, height, halftonePalette(), path);
    const std::size_t start = out.size();
    const std::size_t stride = strideOf(width, 8);
    const auto w = static_cast<std::size_t>(width);
    // The whole pixel area is allocated zero-filled up front, so no row's padding has to be
    // written.
    out.resize(start + stride * static_cast<std::size_t>(height)); // padding stays zero
    // Each row is mapped straight into its place in the file, bottom row first.
    for (int y = 0; y < height; ++y) {
        // Source row y lands at file row height - 1 - y: with height 3, top row 0 goes to file row
        // 2.
        const std::size_t fileRow = static_cast<std::size_t>(height - 1 - y);
        const std::size_t first = static_cast<std::size_t>(y) * w;
        mapToHalftone(topDownArgb32 + first, w,
                      reinterpret_cast<std::uint8_t*>(out.data() + start + fileRow * stride));
        // A source row is cleared only after it has been mapped, and no row is read twice, so
        // clearing never changes the output.
        if (clear != nullptr) {
            std::fill_n(clear + first, w, clearTo);
        }
    }
    return out;
}

} // namespace

std::string encodeHalftoneBmp8(int width, int height, const std::uint32_t* topDownArgb32,
                               const std::filesystem::path& path) {
    return halftoneBmp8(width, height, topDownArgb32, nullptr, 0, path);
}

std::string encodeHalftoneBmp8Clearing(int width, int height, std::uint32_t* topDownArgb32,
                                       std::uint32_t clearTo, const std::filesystem::path& path) {
    return halftoneBmp8(width, height, topDownArgb32, topDownArgb32, clearTo, path);
}

void writeBmp8(const std::filesystem::path& path, int width, int height, const std::uint8_t* topDownIndices,
               const std::array<std::uint32_t, 256>& palette) {
    // The whole file is built in memory before writeFileAtomically writes it to path.
    vcl::writeFileAtomically(path, encodeBmp8(width, height, topDownIndices, palette, path));
}

std::string encodeBmp(const Image& image, PixelFormat format, const std::filesystem::path& path) {
    const int width = image.width;
    const int height = image.height;
    checkWritable(width, height, path);
    // 8-bit output always uses the halftone palette; the other formats store colours directly.
    if (format == PixelFormat::Bits8) {
        return encodeHalftoneBmp8(width, height, image.pixels.data(), path);
    }
    const int bits = bitsPerPixel(format);
    std::string masks;
    // 16-bit output is 5-6-5 with explicit masks and the bit-field compression code; 24 and 32
    // bits use no tables.
    if (format == PixelFormat::Bits16) {
        put32(masks, 0xF800);
        put32(masks, 0x07E0);
        put32(masks, 0x001F);
    }
    std::string out =
        headers(width, height, bits, format == PixelFormat::Bits16 ? kBiBitfields : kBiRgb, masks);
    const std::size_t stride = strideOf(width, bits);
    const std::size_t start = out.size();
    out.resize(start + stride * static_cast<std::size_t>(height), '\0');
    auto* dst = reinterpret_cast<unsigned char*>(out.data() + start);
    // dst starts at the first file row and moves on by stride, while y climbs from the bottom
    // image row.
    for (int y = height - 1; y >= 0; --y, dst += stride) {
        const std::uint32_t* src = image.row(y);
        unsigned char* d = dst;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = src[x];
            switch (format) {
            case PixelFormat::Bits32:
                *d++ = static_cast<unsigned char>(c);
                *d++ = static_cast<unsigned char>(c >> 8);
                *d++ = static_cast<unsigned char>(c >> 16);
                *d++ = 0;
                break;
            case PixelFormat::Bits24:
                *d++ = static_cast<unsigned char>(c);
                *d++ = static_cast<unsigned char>(c >> 8);
                *d++ = static_cast<unsigned char>(c >> 16);
                break;
            default: {
                // The 16-bit value from toRgb565 is stored low byte first.
                const std::uint16_t v = toRgb565(c);
                *d++ = static_cast<unsigned char>(v);
                *d++ = static_cast<unsigned char>(v >> 8);
                break;
            }
            }
        }
    }
    return out;
}

void writeBmp(const std::filesystem::path& path, const Image& image, PixelFormat format) {
    vcl::writeFileAtomically(path, encodeBmp(image, format, path));
}

Image readBmp(const std::filesystem::path& path) {
    vcl::FileReadFailure failure{};
    // The read is capped at kMaxBmpFileBytes; failure records why no bytes came back.
    const std::optional<std::string> bytes = vcl::readRegularFile(path, kMaxBmpFileBytes, &failure);
    if (!bytes) {
        // Three outcomes: too large counts as an invalid bitmap, unreadable gives "Cannot read",
        // and every other failure gives "Cannot open".
        if (failure == vcl::FileReadFailure::TooLarge) {
            invalid(path.string(), "file too large");
        }
        if (failure == vcl::FileReadFailure::Unreadable) {
            throw vcl::FileError("Cannot read file " + path.string());
        }
        throw vcl::FileError("Cannot open file " + path.string());
    }
    return decodeBmp(*bytes, path.string());
}

namespace {

// What the headers of a bitmap say, checked against the file: its size, depth, colour table or
// channels, and where its pixel rows lie.
struct Layout {
    int width = 0;
    int height = 0;
    unsigned bits = 0;
    bool topDown = false;
    bool runLength = false;
    std::vector<std::uint32_t> palette; // 2^bits entries at the palette depths
    // Start with mask 0; parseBmp sets all three.
    Channel red{0}, green{0}, blue{0};
    std::uint64_t offset = 0; // of the pixel data
    std::size_t stride = 0;   // of an uncompressed row

    // The first `bytes` bytes of top-down row y of an uncompressed bitmap, read into `buffer`.
    const unsigned char* row(ByteSource& source, int y, std::vector<unsigned char>& buffer, std::size_t bytes,
                             const std::string& name) const {
        // The row starts at offset + stride × file row; a bottom-up file stores top-down row y at
        // file row height - 1 - y.
        const std::uint64_t at = offset + stride * static_cast<std::uint64_t>(topDown ? y : height - 1 - y);
        // A short read means the file ends inside the row.
        if (source.read(at, buffer.data(), bytes) != bytes) {
            invalid(name, "truncated pixel data");
        }
        return buffer.data();
    }
    // Palette index of pixel x of a row at 1, 4 or 8 bits.
    std::uint32_t indexAt(const unsigned char* s, int x) const {
        // At 4 bits, x 3 gives perByte 2 and shift 8 - 4 * (1 + 1) = 0, the low nibble of byte 1;
        // x 0 gives shift 4, the high nibble of byte 0. At 1 bit, pixel 0 is the top bit.
        const auto ux = static_cast<std::uint32_t>(x);
        const std::uint32_t perByte = 8 / bits;
        const std::uint32_t shift = 8 - bits * (ux % perByte + 1);
        return s[ux / perByte] >> shift & ((1u << bits) - 1);
    }
};

// Every header, table and mask lies in the first kHeadBytes bytes of a bitmap.
constexpr std::size_t kHeadBytes = 4096;

Layout parseBmp(ByteSource& source, const std::string& name) {
    // Reads at most the first 4096 bytes. A shorter file gives a shorter buffer, and every header
    // check below is made against b.size().
    std::string b(static_cast<std::size_t>(std::min<std::uint64_t>(source.size(), kHeadBytes)), '\0');
    b.resize(source.read(0, b.data(), b.size()));
    // 26 bytes is the file header plus the smallest, 12-byte, info header.
    if (b.size() < kFileHeaderSize + 12 || b[0] != 'B' || b[1] != 'M') {
        invalid(name, "no bitmap header");
    }
    const std::uint32_t offset = get32(b, 10);
    const std::uint32_t headerSize = get32(b, kFileHeaderSize);
    // A 12-byte header is the core layout, with 16-bit width and height. Sizes from 40 to 1024 are
    // read with the 40-byte layout, and any extra bytes are ignored.
    const bool core = headerSize == 12;
    if (!core && (headerSize < kInfoHeaderSize || headerSize > 1024)) {
        invalid(name, "unknown header size");
    }
    if (b.size() < kFileHeaderSize + headerSize) {
        invalid(name, "truncated header");
    }
    const std::size_t h = kFileHeaderSize;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint32_t bits = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t colours = 0;
    if (core) {
        width = get16(b, h + 4);
        // The core height is a signed 16-bit value, so a negative one means top-down, as in the
        // 32-bit field.
        height = static_cast<std::int16_t>(get16(b, h + 6));
        bits = get16(b, h + 10);
    } else {
        width = static_cast<std::int32_t>(get32(b, h + 4));
        height = static_cast<std::int32_t>(get32(b, h + 8));
        bits = get16(b, h + 14);
        compression = get32(b, h + 16);
        colours = get32(b, h + 32);
    }
    // A negative height marks top-down rows; it is made positive before the size check.
    const bool topDown = height < 0;
    if (topDown) {
        height = -height;
    }
    try {
        checkImageSize(width, height);
    } catch (const vcl::Exception& e) {
        invalid(name, e.what());
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        invalid(name, "unsupported bits per pixel " + std::to_string(bits));
    }
    // Bit fields count only at 16 and 32 bits, and run-length only at 8 bits with RLE8 or 4 bits
    // with RLE4. Any other pairing is refused as unsupported compression.
    const bool bitfields = compression == kBiBitfields && (bits == 16 || bits == 32);
    const bool runLength = (compression == kBiRle8 && bits == 8) || (compression == kBiRle4 && bits == 4);
    if (compression != kBiRgb && !bitfields && !runLength) {
        invalid(name, "unsupported compression " + std::to_string(compression));
    }
    // A run-length stream starts at the bottom row, so a top-down run-length file is refused.
    if (runLength && topDown) {
        invalid(name, "run-length data in a top-down bitmap");
    }

    Layout layout;
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    layout.bits = bits;
    layout.topDown = topDown;
    layout.runLength = runLength;
    layout.offset = offset;
    // Colour table of the palette depths; masks of the bit-field depths.
    const std::size_t tableAt = h + headerSize;
    if (bits <= 8) {
        const std::uint32_t maxColours = 1u << bits;
        // colours 0, or above 2^bits, means a full table. At 8 bits, colours 10 reads 10 entries
        // and leaves the other 246 at 0.
        const std::uint32_t count = colours == 0 || colours > maxColours ? maxColours : colours;
        // Core tables use 3-byte entries; the others use 4, with the fourth byte ignored.
        const std::size_t entry = core ? 3 : 4;
        if (b.size() < tableAt + count * entry) {
            invalid(name, "truncated colour table");
        }
        layout.palette.assign(maxColours, 0);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = tableAt + i * entry;
            // B | G << 8 | R << 16 gives 0x00RRGGBB.
            layout.palette[i] =
                get16(b, at) | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16;
        }
    }
    // Defaults when the file gives no masks: 5-5-5 for 16 bits, 8-8-8 for 32; at other depths
    // these channels are unused.
    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bits == 32) {
        masks[0] = 0xFF0000;
        masks[1] = 0x00FF00;
        masks[2] = 0x0000FF;
    }
    if (bitfields) {
        // Masks follow a 40-byte header, or sit inside the larger headers at the same place.
        if (b.size() < h + kInfoHeaderSize + 12) {
            invalid(name, "truncated bit-field masks");
        }
        for (int i = 0; i < 3; ++i) {
            masks[i] = get32(b, h + kInfoHeaderSize + 4 * static_cast<std::size_t>(i));
        }
    }
    layout.red = Channel(masks[0]);
    layout.green = Channel(masks[1]);
    layout.blue = Channel(masks[2]);
    // Channel reads only the lowest run of ones in a mask, so masks with gaps are refused.
    if (!layout.red.contiguous() || !layout.green.contiguous() || !layout.blue.contiguous()) {
        invalid(name, "bit-field masks are not contiguous");
    }
    const std::uint64_t size = source.size();
    // Applies to both layouts. For run-length data, an offset equal to the size leaves an empty
    // stream, which expandRunLength rejects as truncated.
    if (offset > size) {
        invalid(name, "truncated pixel data");
    }
    if (runLength) {
        return layout;
    }
    layout.stride = strideOf(layout.width, static_cast<int>(bits));
    // Every row but the last must be a full stride, while the last needs only its pixel bytes.
    // Width 3 at 24 bits with height 2 needs 12 + 9 = 21 bytes after offset.
    if (size - offset < layout.stride * static_cast<std::uint64_t>(height - 1) +
                            (static_cast<std::uint64_t>(width) * bits + 7) / 8) {
        invalid(name, "truncated pixel data");
    }
    return layout;
}

// The first `count` pixels of an uncompressed row as 0x00RRGGBB.
void directRow(const Layout& layout, const unsigned char* s, std::uint32_t* d, int count) {
    // 1, 4 and 8 bits go through the palette, 16 and 32 through the channels, and 24 is stored as
    // B, G, R.
    switch (layout.bits) {
    case 1:
    case 4:
    case 8:
        for (int x = 0; x < count; ++x) {
            d[x] = layout.palette[layout.indexAt(s, x)];
        }
        break;
    case 16:
        for (int x = 0; x < count; ++x) {
            const std::uint32_t px =
                static_cast<std::uint32_t>(s[2 * x]) | static_cast<std::uint32_t>(s[2 * x + 1]) << 8;
            d[x] = layout.red(px) << 16 | layout.green(px) << 8 | layout.blue(px);
        }
        break;
    case 24:
        for (int x = 0; x < count; ++x) {
            d[x] = static_cast<std::uint32_t>(s[3 * x]) | static_cast<std::uint32_t>(s[3 * x + 1]) << 8 |
                   static_cast<std::uint32_t>(s[3 * x + 2]) << 16;
        }
        break;
    default:
        for (int x = 0; x < count; ++x) {
            const unsigned char* p = s + 4 * x;
            const std::uint32_t px =
                static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
            d[x] = layout.red(px) << 16 | layout.green(px) << 8 | layout.blue(px);
        }
        break;
    }
}

// The run-length stream of a bitmap: everything from its pixel offset to the end of the file.
std::string runLengthStream(ByteSource& source, const Layout& layout, const std::string& name) {
    // parseBmp has already checked that offset is within the size, so this length cannot wrap.
    std::string stream(static_cast<std::size_t>(source.size() - layout.offset), '\0');
    if (source.read(layout.offset, stream.data(), stream.size()) != stream.size()) {
        invalid(name, "truncated run-length data");
    }
    return stream;
}

// Bytes of the first `width` pixels of a row.
std::size_t rowBytes(const Layout& layout, int width) {
    // Width 5 at 4 bits gives (20 + 7) / 8 = 3 bytes; reading only these means the last row's
    // padding need not be present.
    return (static_cast<std::size_t>(width) * layout.bits + 7) / 8;
}

} // namespace

Image decodeBmp(std::string_view b, const std::string& name) {
    MemorySource source(b);
    const Layout layout = parseBmp(source, name);
    if (layout.runLength) {
        // A run-length image starts filled with palette colour 0, which is what skipped pixels
        // show. Uncompressed images overwrite every pixel.
        Image image(layout.width, layout.height, layout.palette[0]);
        expandRunLength(runLengthStream(source, layout, name), layout.width, layout.height, layout.bits == 4,
                        name,
                        [&](int y, int x, std::uint32_t index) { image.row(y)[x] = layout.palette[index]; });
        return image;
    }
    Image image(layout.width, layout.height, 0);
    std::vector<unsigned char> row(rowBytes(layout, image.width));
    for (int y = 0; y < image.height; ++y) {
        // One row buffer is reused for every row.
        directRow(layout, layout.row(source, y, row, row.size(), name), image.row(y), image.width);
    }
    return image;
}

CompactImage decodeBmpCompact(std::string_view b, const std::string& name, int keepWidth, int keepHeight) {
    MemorySource source(b);
    return decodeBmpCompact(source, name, keepWidth, keepHeight);
}

CompactImage decodeBmpCompact(ByteSource& source, const std::string& name, int keepWidth, int keepHeight) {
    const Layout layout = parseBmp(source, name);
    CompactImage image;
    // Keeps the top-left part, at least 1×1 and at most the whole bitmap: keepWidth 0 gives 1, and
    // a keepWidth beyond the bitmap gives its full width.
    image.width = std::clamp(keepWidth, 1, layout.width);
    image.height = std::clamp(keepHeight, 1, layout.height);
    const auto w = static_cast<std::size_t>(image.width);
    const std::size_t pixels = w * static_cast<std::size_t>(image.height);
    std::vector<unsigned char> row(rowBytes(layout, image.width));
    // Above 8 bits the pixels are stored as colours; Layout::row seeks each row, so only the kept
    // rows are read.
    if (layout.bits > 8) {
        image.pixels.resize(pixels);
        for (int y = 0; y < image.height; ++y) {
            directRow(layout, layout.row(source, y, row, row.size(), name),
                      image.pixels.data() + static_cast<std::size_t>(y) * w, image.width);
        }
        return image;
    }
    // Palette depths keep their indices, and the palette is padded to 256 entries so any 8-bit
    // index is in range.
    image.palette = layout.palette;
    image.palette.resize(256, 0);
    image.indices.assign(pixels, 0);
    if (layout.runLength) {
        // The stream starts at the bottom row, so all of it is read; only the kept part is stored.
        expandRunLength(runLengthStream(source, layout, name), layout.width, layout.height, layout.bits == 4,
                        name, [&](int y, int x, std::uint32_t index) {
                            // Pixels outside the kept part are expanded and checked but not
                            // stored.
                            if (y < image.height && x < image.width) {
                                image.row(y)[x] = static_cast<std::uint8_t>(index);
                            }
                        });
        return image;
    }
    // Only the kept top rows are read, each by its own seek.
    for (int y = 0; y < image.height; ++y) {
        const unsigned char* s = layout.row(source, y, row, row.size(), name);
        std::uint8_t* d = image.row(y);
        for (int x = 0; x < image.width; ++x) {
            d[x] = static_cast<std::uint8_t>(layout.indexAt(s, x));
        }
    }
    return image;
}

} // namespace platform::images

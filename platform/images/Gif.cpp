#include "platform/images/Gif.h"

#include "platform/vcl/AtomicFile.h"
#include "platform/vcl/Errors.h"
#include "platform/vcl/RegularFile.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace platform::images {
namespace {

[[noreturn]] void gifError(int code, const std::string& name) {
    const char* text = GifErrorString(code);
    throw vcl::PlatformError("giflib", code,
                             std::string("GIF image is not valid (") + (text ? text : "unknown error") +
                                 "): " + name);
}

// giflib reads the file front to back; a file source is read a block at a time.
struct Reader {
    ByteSource* source = nullptr;
    std::uint64_t at = 0;
};

int readFromSource(GifFileType* gif, GifByteType* out, int length) {
    auto* reader = static_cast<Reader*>(gif->UserData);
    const std::size_t n =
        reader->source->read(reader->at, out, static_cast<std::size_t>(std::max(length, 0)));
    reader->at += n;
    return static_cast<int>(n);
}

struct DecoderClose {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};
using Decoder = std::unique_ptr<GifFileType, DecoderClose>;

struct EncoderClose {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
    }
};
using Encoder = std::unique_ptr<GifFileType, EncoderClose>;

struct MapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

std::uint32_t rgbOf(const GifColorType& c) {
    return static_cast<std::uint32_t>(c.Red) << 16 | static_cast<std::uint32_t>(c.Green) << 8 | c.Blue;
}

int writeToBuffer(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return length;
}

// The whole file, within the largest size a GIF of kMaxPixels can take: LZW never needs more than
// 12 bits a pixel, plus block lengths, tables and extensions.
std::string readGifBytes(const std::filesystem::path& path) {
    const std::string name = path.string();
    vcl::FileReadFailure failure{};
    std::optional<std::string> read = vcl::readRegularFile(path, kMaxGifFileBytes, &failure);
    if (!read) {
        if (failure == vcl::FileReadFailure::TooLarge) {
            throw vcl::PlatformError("giflib", D_GIF_ERR_DATA_TOO_BIG,
                                     "GIF image is not valid (file too large): " + name);
        }
        if (failure == vcl::FileReadFailure::Unreadable) {
            throw vcl::FileError("Cannot read file " + name);
        }
        throw vcl::FileError("Cannot open file " + name);
    }
    return std::move(*read);
}

// The first image of a GIF, its descriptor read and its sizes checked: the canvas it is drawn on,
// its colours (entries past the colour table are black) and its transparent index (-1: none).
class FirstImage {
public:
    FirstImage(ByteSource& source, const std::string& name) : m_reader{&source}, m_name(name) {
        int error = 0;
        m_gif.reset(DGifOpen(&m_reader, readFromSource, &error));
        if (!m_gif) {
            gifError(error, m_name);
        }
        // Extensions before the first image: only the graphic control block matters (transparency).
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(m_gif.get(), &type) == GIF_ERROR) {
                gifError(m_gif->Error, m_name);
            }
            if (type == IMAGE_DESC_RECORD_TYPE) {
                break;
            }
            if (type == TERMINATE_RECORD_TYPE) {
                throw vcl::PlatformError("giflib", D_GIF_ERR_NO_IMAG_DSCR,
                                         "GIF image is not valid (no image): " + m_name);
            }
            if (type != EXTENSION_RECORD_TYPE) {
                gifError(D_GIF_ERR_WRONG_RECORD, m_name);
            }
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(m_gif.get(), &code, &block) == GIF_ERROR) {
                gifError(m_gif->Error, m_name);
            }
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                transparent = (block[1] & 1) ? block[4] : -1;
            }
            while (block) {
                if (DGifGetExtensionNext(m_gif.get(), &block) == GIF_ERROR) {
                    gifError(m_gif->Error, m_name);
                }
            }
        }
        if (DGifGetImageDesc(m_gif.get()) == GIF_ERROR) {
            gifError(m_gif->Error, m_name);
        }
        desc = m_gif->Image;
        canvasWidth = m_gif->SWidth > 0 ? m_gif->SWidth : desc.Left + desc.Width;
        canvasHeight = m_gif->SHeight > 0 ? m_gif->SHeight : desc.Top + desc.Height;
        try {
            checkImageSize(canvasWidth, canvasHeight);
            checkImageSize(desc.Width, desc.Height);
        } catch (const vcl::Exception& e) {
            throw vcl::PlatformError("giflib", D_GIF_ERR_DATA_TOO_BIG,
                                     std::string("GIF image is not valid (") + e.what() + "): " + m_name);
        }
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : m_gif->SColorMap;
        if (!map) {
            gifError(D_GIF_ERR_NO_COLOR_MAP, m_name);
        }
        for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
            colours[static_cast<std::size_t>(i)] = rgbOf(map->Colors[i]);
        }
        const ColorMapObject* global = m_gif->SColorMap;
        if (global && m_gif->SBackGroundColor >= 0 && m_gif->SBackGroundColor < global->ColorCount) {
            background = rgbOf(global->Colors[m_gif->SBackGroundColor]);
        }
    }

    // Decodes the rows of the image and hands each with its canvas row to sink(y, line); rows that
    // lie outside the canvas are decoded and dropped. `line` holds desc.Width indices. With a
    // `rowLimit` below the canvas height only canvas rows above it are handed over, and decoding
    // stops once the last of them is done.
    template <class Sink> void rows(int rowLimit, Sink&& sink) {
        const int limit = std::min(rowLimit, canvasHeight);
        // Rows in file order; an interlaced image stores them in four passes.
        std::vector<int> order;
        order.reserve(static_cast<std::size_t>(desc.Height));
        if (desc.Interlace) {
            const int starts[4] = {0, 4, 2, 1};
            const int steps[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = starts[pass]; y < desc.Height; y += steps[pass]) {
                    order.push_back(y);
                }
            }
        } else {
            for (int y = 0; y < desc.Height; ++y) {
                order.push_back(y);
            }
        }
        const bool stopEarly = limit < canvasHeight;
        std::int64_t pending = std::clamp(desc.Top + desc.Height, 0, limit) - std::clamp(desc.Top, 0, limit);
        std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
        for (const int y : order) {
            if (stopEarly && pending == 0) {
                return;
            }
            if (DGifGetLine(m_gif.get(), line.data(), desc.Width) == GIF_ERROR) {
                gifError(m_gif->Error, m_name);
            }
            const int cy = desc.Top + y;
            if (cy >= 0 && cy < limit) {
                sink(cy, line.data());
                --pending;
            }
        }
    }

    // The columns of a canvas cut to `width` that the image covers: [first, end), possibly empty.
    int firstColumn(int width) const { return std::clamp(desc.Left, 0, width); }
    int endColumn(int width) const { return std::clamp(desc.Left + desc.Width, 0, width); }
    bool covers(int width, int height) const {
        return desc.Left <= 0 && desc.Top <= 0 && desc.Left + desc.Width >= width &&
               desc.Top + desc.Height >= height;
    }

    GifImageDesc desc{};
    int canvasWidth = 0;
    int canvasHeight = 0;
    std::array<std::uint32_t, 256> colours{};
    std::uint32_t background = 0xFFFFFF; // white without a global colour table
    int transparent = -1;

private:
    Reader m_reader;
    std::string m_name;
    Decoder m_gif;
};

} // namespace

namespace {

// decodeGif cut to its top-left keepWidth x keepHeight pixels.
Image decodeGifPart(ByteSource& source, const std::string& name, int keepWidth, int keepHeight) {
    FirstImage first(source, name);
    const int width = std::clamp(keepWidth, 1, first.canvasWidth);
    const int height = std::clamp(keepHeight, 1, first.canvasHeight);
    Image image(width, height, first.background);
    const int left = first.desc.Left;
    const int from = first.firstColumn(width) - left;
    const int to = first.endColumn(width) - left;
    first.rows(height, [&](int cy, const GifPixelType* line) {
        std::uint32_t* row = image.row(cy);
        for (int x = from; x < to; ++x) {
            const int index = line[x];
            if (index != first.transparent) {
                row[left + x] = first.colours[static_cast<std::size_t>(index)];
            }
        }
    });
    return image;
}

} // namespace

Image decodeGif(std::string_view bytes, const std::string& name) {
    MemorySource source(bytes);
    return decodeGifPart(source, name, kWholeImage, kWholeImage);
}

CompactImage decodeGifCompact(std::string_view bytes, const std::string& name, int keepWidth,
                              int keepHeight) {
    MemorySource source(bytes);
    return decodeGifCompact(source, name, keepWidth, keepHeight);
}

CompactImage decodeGifCompact(ByteSource& source, const std::string& name, int keepWidth, int keepHeight) {
    FirstImage first(source, name);
    CompactImage image;
    image.width = std::clamp(keepWidth, 1, first.canvasWidth);
    image.height = std::clamp(keepHeight, 1, first.canvasHeight);
    image.palette.assign(first.colours.begin(), first.colours.end());
    image.indices.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0);
    const int left = first.desc.Left;
    const int firstColumn = first.firstColumn(image.width);
    const int endColumn = first.endColumn(image.width);
    const int from = firstColumn - left;
    const int to = endColumn - left;
    // Canvas that the image leaves showing takes an index of the background colour: the transparent
    // one when there is one (its pixels show the background too), else one whose colour is the
    // background or that no kept pixel uses.
    const bool needsBackground = first.transparent >= 0 || !first.covers(image.width, image.height);
    std::array<bool, 256> used{};
    const bool trackUse = needsBackground && first.transparent < 0;
    first.rows(image.height, [&](int cy, const GifPixelType* line) {
        if (to <= from) {
            return; // the image lies beside the kept canvas
        }
        std::memcpy(image.row(cy) + firstColumn, line + from, static_cast<std::size_t>(to - from));
        if (trackUse) {
            for (int x = from; x < to; ++x) {
                used[line[x]] = true;
            }
        }
    });
    if (!needsBackground) {
        return image;
    }
    int background = first.transparent;
    if (background < 0) {
        const auto same = std::find(image.palette.begin(), image.palette.end(), first.background);
        const auto unused = std::find(used.begin(), used.end(), false);
        if (same != image.palette.end()) {
            background = static_cast<int>(same - image.palette.begin());
        } else if (unused != used.end()) {
            background = static_cast<int>(unused - used.begin());
        } else {
            // 256 colours in use and a background that is none of them: one byte a pixel cannot
            // hold this canvas.
            const int width = image.width;
            const int height = image.height;
            image = {}; // never two decoded copies at once
            Image direct = decodeGifPart(source, name, width, height);
            CompactImage out;
            out.width = direct.width;
            out.height = direct.height;
            out.pixels = std::move(direct.pixels);
            return out;
        }
    }
    image.palette[static_cast<std::size_t>(background)] = first.background;
    const auto fill = static_cast<std::uint8_t>(background);
    const int imageTop = first.desc.Top;
    const int imageBottom = first.desc.Top + first.desc.Height;
    for (int y = 0; y < image.height; ++y) {
        std::uint8_t* row = image.row(y);
        if (y < imageTop || y >= imageBottom) {
            std::memset(row, fill, static_cast<std::size_t>(image.width));
            continue;
        }
        std::memset(row, fill, static_cast<std::size_t>(firstColumn));
        std::memset(row + endColumn, fill, static_cast<std::size_t>(image.width - endColumn));
    }
    return image;
}

Image readGif(const std::filesystem::path& path) {
    return decodeGif(readGifBytes(path), path.string());
}

std::string encodeGif(int width, int height, const std::uint8_t* indices,
                      const std::vector<std::uint32_t>& palette, const std::filesystem::path& path) {
    const std::string name = path.string();
    if (palette.empty() || palette.size() > 256 || width <= 0 || height <= 0 || width > 65535 ||
        height > 65535) {
        throw vcl::FileCreateError(name);
    }
    int bits = 1;
    while ((1u << bits) < palette.size()) {
        ++bits;
    }
    std::unique_ptr<ColorMapObject, MapFree> map(GifMakeMapObject(1 << bits, nullptr));
    if (!map) {
        throw vcl::FileCreateError(name);
    }
    for (std::size_t i = 0; i < palette.size(); ++i) {
        map->Colors[i].Red = static_cast<GifByteType>(palette[i] >> 16);
        map->Colors[i].Green = static_cast<GifByteType>(palette[i] >> 8);
        map->Colors[i].Blue = static_cast<GifByteType>(palette[i]);
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 2 + 1024);
    int error = 0;
    {
        Encoder gif(EGifOpen(&out, writeToBuffer, &error));
        if (!gif || EGifPutScreenDesc(gif.get(), width, height, bits, 0, map.get()) == GIF_ERROR ||
            EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) == GIF_ERROR) {
            throw vcl::FileCreateError(name);
        }
        // giflib takes a non-const line but only reads it.
        auto* pixels = const_cast<GifPixelType*>(indices);
        for (int y = 0; y < height; ++y) {
            if (EGifPutLine(gif.get(), pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width),
                            width) == GIF_ERROR) {
                throw vcl::FileCreateError(name);
            }
        }
        GifFileType* raw = gif.release();
        if (EGifCloseFile(raw, &error) == GIF_ERROR) {
            throw vcl::FileCreateError(name);
        }
    }
    return out;
}

void writeGif(const std::filesystem::path& path, int width, int height, const std::uint8_t* indices,
              const std::vector<std::uint32_t>& palette) {
    vcl::writeFileAtomically(path, encodeGif(width, height, indices, palette, path));
}

} // namespace platform::images

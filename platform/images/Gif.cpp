#include "platform/images/Gif.h"

#include "platform/vcl/AtomicFile.h"
#include "platform/vcl/Errors.h"
#include "platform/vcl/RegularFile.h"

#include <gif_lib.h>

#include <algorithm>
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

struct Reader {
    const std::string* bytes;
    std::size_t at = 0;
};

int readFromBuffer(GifFileType* gif, GifByteType* out, int length) {
    auto* reader = static_cast<Reader*>(gif->UserData);
    const std::size_t n =
        std::min(static_cast<std::size_t>(std::max(length, 0)), reader->bytes->size() - reader->at);
    std::memcpy(out, reader->bytes->data() + reader->at, n);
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

} // namespace

Image readGif(const std::filesystem::path& path) {
    const std::string name = path.string();
    // LZW never needs more than 12 bits a pixel, plus block lengths, tables and extensions.
    vcl::FileReadFailure failure{};
    std::optional<std::string> read = vcl::readRegularFile(
        path, static_cast<std::size_t>(kMaxPixels * 2 + (std::int64_t{1} << 20)), &failure);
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
    std::string bytes = std::move(*read);
    Reader reader{&bytes};
    int error = 0;
    Decoder gif(DGifOpen(&reader, readFromBuffer, &error));
    if (!gif) {
        gifError(error, name);
    }
    // Extensions before the first image: only the graphic control block matters (transparency).
    int transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
            gifError(gif->Error, name);
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            break;
        }
        if (type == TERMINATE_RECORD_TYPE) {
            throw vcl::PlatformError("giflib", D_GIF_ERR_NO_IMAG_DSCR,
                                     "GIF image is not valid (no image): " + name);
        }
        if (type != EXTENSION_RECORD_TYPE) {
            gifError(D_GIF_ERR_WRONG_RECORD, name);
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) {
            gifError(gif->Error, name);
        }
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
            transparent = (block[1] & 1) ? block[4] : -1;
        }
        while (block) {
            if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
                gifError(gif->Error, name);
            }
        }
    }
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
        gifError(gif->Error, name);
    }
    const GifImageDesc& desc = gif->Image;
    const int canvasW = gif->SWidth > 0 ? gif->SWidth : desc.Left + desc.Width;
    const int canvasH = gif->SHeight > 0 ? gif->SHeight : desc.Top + desc.Height;
    try {
        checkImageSize(canvasW, canvasH);
        checkImageSize(desc.Width, desc.Height);
    } catch (const vcl::Exception& e) {
        throw vcl::PlatformError("giflib", D_GIF_ERR_DATA_TOO_BIG,
                                 std::string("GIF image is not valid (") + e.what() + "): " + name);
    }
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map) {
        gifError(D_GIF_ERR_NO_COLOR_MAP, name);
    }
    std::uint32_t colours[256] = {};
    for (int i = 0; i < std::min(map->ColorCount, 256); ++i) {
        colours[i] = rgbOf(map->Colors[i]);
    }
    std::uint32_t background = 0xFFFFFF;
    if (gif->SColorMap && gif->SBackGroundColor >= 0 && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
        background = rgbOf(gif->SColorMap->Colors[gif->SBackGroundColor]);
    }
    Image image(canvasW, canvasH, background);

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
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    for (const int y : order) {
        if (DGifGetLine(gif.get(), line.data(), desc.Width) == GIF_ERROR) {
            gifError(gif->Error, name);
        }
        const int cy = desc.Top + y;
        if (cy < 0 || cy >= canvasH) {
            continue;
        }
        std::uint32_t* row = image.row(cy);
        for (int x = 0; x < desc.Width; ++x) {
            const int cx = desc.Left + x;
            const int index = line[static_cast<std::size_t>(x)];
            if (cx >= 0 && cx < canvasW && index != transparent) {
                row[cx] = colours[index];
            }
        }
    }
    return image;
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

/*
 * Writes synthetic sheet pyramids to disk: an InfFile with one sheet block per level, a grid.dat
 * of evenly spaced nodes, and GIF sheets coloured from a fixed 216-entry palette. Each sheet
 * pixel's index depends only on level and map position, so a test can read a panel pixel and tell
 * which map pixel it shows. writePyramid drives the rest, with sheetCount sizing each level and
 * writeGif encoding each sheet.
 */
#include "georef/tests/ui/PyramidFixture.h"

#include "common/PyramidFiles.h"
#include "common/SheetName.h"

#include <gif_lib.h>

#include <memory>
#include <stdexcept>
#include <tuple>

namespace georef_fixture {

// Splits the index into base-6 digits for red, green and blue, each step worth 51 so that digit 5
// reaches 255. Index 100 gives digits 2, 4, 4, that is (102, 204, 204).
QRgb paletteColour(std::uint8_t index) {
    const int r = (index / 36) % 6;
    const int g = (index / 6) % 6;
    const int b = index % 6;
    return qRgb(r * 51, g * 51, b * 51);
}

std::uint8_t paletteIndex(QRgb colour) {
    // Rounds each channel to the nearest multiple of 51, undoing paletteColour: a channel of 204
    // gives (204 + 25) / 51 = 4.
    const auto level = [](int channel) { return (channel + 25) / 51; };
    return static_cast<std::uint8_t>(level(qRed(colour)) * 36 + level(qGreen(colour)) * 6 +
                                     level(qBlue(colour)));
}

std::uint8_t mapPixelIndex(std::int32_t level, std::int32_t x, std::int32_t y) {
    // Blocks of 8 x 8 pixels, neighbours always of different colours across and up.
    const std::int64_t v =
        static_cast<std::int64_t>(x / 8) * 7 + static_cast<std::int64_t>(y / 8) * 13 + level * 31;
    // Adding 216 before the second modulo keeps the result in 0..215 even when v is negative; for
    // example, v = -7 gives 209.
    return static_cast<std::uint8_t>(((v % 216) + 216) % 216);
}

void writeGif(const std::filesystem::path& path, std::int32_t width, std::int32_t height,
              const std::function<std::uint8_t(std::int32_t, std::int32_t)>& index) {
    int error = 0;
    GifFileType* raw = EGifOpenFileName(path.c_str(), false, &error);
    if (raw == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    auto close = [](GifFileType* gif) {
        int ignored = 0;
        EGifCloseFile(gif, &ignored);
    };
    // Owning the handle closes the file if a later step throws.
    std::unique_ptr<GifFileType, decltype(close)> gif(raw, close);
    GifColorType colours[256] = {};
    // Only the first 216 entries are set; the rest stay black.
    for (int i = 0; i < 216; ++i) {
        const QRgb c = paletteColour(static_cast<std::uint8_t>(i));
        colours[i] = {static_cast<GifByteType>(qRed(c)), static_cast<GifByteType>(qGreen(c)),
                      static_cast<GifByteType>(qBlue(c))};
    }
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(256, colours),
                                                                   GifFreeMapObject);
    if (EGifPutScreenDesc(gif.get(), width, height, 8, 0, map.get()) == GIF_ERROR ||
        EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) == GIF_ERROR) {
        throw std::runtime_error("cannot write " + path.string());
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (std::int32_t iy = 0; iy < height; ++iy) {
        for (std::int32_t ix = 0; ix < width; ++ix) {
            line[static_cast<std::size_t>(ix)] = index(ix, iy);
        }
        if (EGifPutLine(gif.get(), line.data(), width) == GIF_ERROR) {
            throw std::runtime_error("cannot write " + path.string());
        }
    }
    // Released before closing by hand, so the close's own error can be reported without the
    // deleter closing a second time.
    GifFileType* done = gif.release();
    if (EGifCloseFile(done, &error) == GIF_ERROR) {
        throw std::runtime_error("cannot close " + path.string());
    }
}

std::int32_t sheetCount(std::int32_t mapSize, std::int32_t sheetSize, std::int32_t overlap) {
    const std::int32_t step = sheetSize - overlap;
    std::int32_t n = 1;
    // Finds the smallest n, at least 1, whose last sheet reaches the map edge. For 400 pixels with
    // 128-wide sheets and an overlap of 16, the step is 112; three sheets end at 352, so four are
    // needed. Needs overlap below sheetSize.
    while ((n - 1) * step + sheetSize < mapSize) {
        ++n;
    }
    return n;
}

std::filesystem::path writePyramid(const std::filesystem::path& folder, const PyramidLayout& layout) {
    common::InfFile inf;
    inf.Name = layout.name;
    inf.ZoomCode = layout.zoomCode;
    inf.SheetPrefix = layout.prefix;
    inf.NodesX = layout.nodesX;
    inf.NodesY = layout.nodesY;
    inf.OverlapX = layout.overlapX;
    inf.OverlapY = layout.overlapY;
    for (std::size_t l = 0; l < layout.levels.size(); ++l) {
        const LevelLayout& level = layout.levels[l];
        const std::int32_t cols = sheetCount(level.mapWidth, level.sheetWidth, layout.overlapX);
        const std::int32_t rows = sheetCount(level.mapHeight, level.sheetHeight, layout.overlapY);
        common::SheetBlock block;
        block.LastSheetX = cols - 1;
        block.LastSheetY = rows - 1;
        block.SheetWidth = static_cast<std::uint32_t>(level.sheetWidth);
        block.SheetHeight = static_cast<std::uint32_t>(level.sheetHeight);
        block.MapWidth = static_cast<std::uint32_t>(level.mapWidth);
        block.MapHeight = static_cast<std::uint32_t>(level.mapHeight);
        inf.Blocks.push_back(block);
        // The block is still recorded, so the InfFile describes every level even when no sheet
        // files are written.
        if (!layout.writeSheets) {
            continue;
        }
        const std::int32_t sx = level.sheetWidth - layout.overlapX;
        const std::int32_t sy = level.sheetHeight - layout.overlapY;
        const auto levelNo = static_cast<std::int32_t>(l);
        const PyramidLayout::PixelIndex pixelIndex =
            layout.pixelIndex ? layout.pixelIndex : PyramidLayout::PixelIndex(mapPixelIndex);
        for (std::int32_t c = 0; c < cols; ++c) {
            for (std::int32_t r = 0; r < rows; ++r) {
                if (layout.missing.count({levelNo, c, r}) != 0) {
                    continue;
                }
                const auto name = common::SheetFileName(layout.prefix + std::to_string(l), c, r, ".gif");
                writeGif(folder / name, level.sheetWidth, level.sheetHeight,
                         [&](std::int32_t ix, std::int32_t iy) {
                             // GIF rows run from the top while map y counts from the south, so row
                             // iy of sheet (c, r) shows map y = r * sy + sheetHeight - 1 - iy, and
                             // sheet row 0 is the southern strip. Pixels past the map edge are
                             // still written.
                             return pixelIndex(levelNo, c * sx + ix, r * sy + level.sheetHeight - 1 - iy);
                         });
            }
        }
    }
    const auto infPath = folder / (layout.prefix + ".inf");
    common::WriteInfFile(infPath, inf);
    std::vector<common::GridNode> nodes;
    for (std::int32_t i = 0; i < layout.nodesX; ++i) {
        for (std::int32_t j = 0; j < layout.nodesY; ++j) {
            // Same node order and formula as mapStateOf, so the loaded grid matches the one built
            // in memory.
            nodes.push_back({i, j, layout.lon0 + i * layout.dlon, layout.lat0 + j * layout.dlat});
        }
    }
    common::WriteGridFile(folder / "grid.dat", nodes);
    return infPath;
}

} // namespace georef_fixture

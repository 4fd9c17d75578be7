#include "tilegen/core/TileBitmap.h"

#include "platform/images/Bmp.h"
#include "platform/images/HalftonePalette.h"
#include "platform/mapcontrol/MapCore.h"
#include "platform/vcl/Errors.h"
#include "tilegen/core/TileGrid.h"

#include <QImage>

#include <cstdint>
#include <vector>

namespace tilegen {

void WriteTileBitmap(const QImage& view, const std::filesystem::path& path) {
    if (view.width() != TileSize || view.height() != TileSize || view.depth() != 32) {
        throw platform::vcl::Exception("A tile is drawn as a " + std::to_string(TileSize) + " x " +
                                       std::to_string(TileSize) + " image of 32 bits per pixel");
    }
    constexpr std::size_t kPixels = static_cast<std::size_t>(TileSize) * TileSize;
    std::vector<std::uint8_t> indices(kPixels);
    // 32-bit rows have no padding, so the image is one run of pixels.
    platform::images::mapToHalftone(reinterpret_cast<const std::uint32_t*>(view.constBits()), kPixels,
                                    indices.data());
    platform::images::writeBmp8(path, TileSize, TileSize, indices.data(),
                                platform::images::halftonePalette());
}

QImage DrawTileView(const platform::mapcontrol::MapCore& map) {
    QImage view(TileSize, TileSize, QImage::Format_RGB32);
    view.fill(Qt::white);
    map.PaintTo(view);
    return view;
}

void SaveTileBitmap(const platform::mapcontrol::MapCore& map, const std::filesystem::path& path) {
    WriteTileBitmap(DrawTileView(map), path);
}

QImage DirectTileRequester::requestView(const std::filesystem::path&) {
    return DrawTileView(m_map);
}

} // namespace tilegen

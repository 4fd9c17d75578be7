#include "tilegen/core/TileBitmap.h"

#include "platform/images/Bmp.h"
#include "platform/images/HalftonePalette.h"
#include "platform/mapcontrol/MapCore.h"
#include "platform/vcl/AtomicFile.h"
#include "platform/vcl/Errors.h"
#include "tilegen/core/TileGrid.h"

#include <QImage>

#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace tilegen {

namespace {

void checkView(const QImage& view) {
    if (view.width() != TileSize || view.height() != TileSize || view.depth() != 32) {
        throw platform::vcl::Exception("A tile is drawn as a " + std::to_string(TileSize) + " x " +
                                       std::to_string(TileSize) + " image of 32 bits per pixel");
    }
}

// Tiles live in the work folder only until the next packing, and a run starts by emptying it:
// they are not flushed to the disk. A link planted in a tile's place is replaced by the tile,
// never written through.
void writeTile(const std::filesystem::path& path, const std::string& bytes) {
    platform::vcl::writeFileAtomically(path, bytes, platform::vcl::AtomicFile::Durability::Scratch,
                                       platform::vcl::AtomicFile::Links::Replace);
}

bool reusable(const QImage& view) {
    return view.width() == TileSize && view.height() == TileSize && view.format() == QImage::Format_RGB32 &&
           view.isDetached();
}

constexpr std::size_t kSpareViews = 16; // more than a run has on its way at once

std::mutex g_spareMutex;
std::vector<QImage> g_spareViews;

void keepWhiteView(QImage view) {
    std::lock_guard lock(g_spareMutex);
    if (g_spareViews.size() < kSpareViews) {
        try {
            g_spareViews.push_back(std::move(view));
        } catch (const std::bad_alloc&) {
            // a view not kept is only a view allocated again
        }
    }
}

} // namespace

std::string WriteTileBitmap(const QImage& view, const std::filesystem::path& path) {
    checkView(view);
    // 32-bit rows have no padding, so the image is one run of pixels.
    std::string bytes = platform::images::encodeHalftoneBmp8(
        TileSize, TileSize, reinterpret_cast<const std::uint32_t*>(view.constBits()), path);
    writeTile(path, bytes);
    return bytes;
}

std::string SaveTileView(QImage view, const std::filesystem::path& path) {
    if (!reusable(view)) { // a reusable view is a tile's size and depth
        return WriteTileBitmap(view, path);
    }
    // Each row is made white as soon as it is mapped, and the view is given back before the file
    // is written.
    std::string bytes = platform::images::encodeHalftoneBmp8Clearing(
        TileSize, TileSize, reinterpret_cast<std::uint32_t*>(view.bits()), 0xFFFFFFFF, path);
    keepWhiteView(std::move(view));
    writeTile(path, bytes);
    return bytes;
}

QImage NewTileView() {
    {
        std::lock_guard lock(g_spareMutex);
        if (!g_spareViews.empty()) {
            QImage view = std::move(g_spareViews.back());
            g_spareViews.pop_back();
            return view;
        }
    }
    QImage view(TileSize, TileSize, QImage::Format_RGB32);
    view.fill(Qt::white);
    return view;
}

void RecycleTileView(QImage view) {
    if (!reusable(view)) {
        return;
    }
    {
        std::lock_guard lock(g_spareMutex);
        if (g_spareViews.size() >= kSpareViews) {
            return;
        }
    }
    view.fill(Qt::white);
    keepWhiteView(std::move(view));
}

void ReleaseSpareTileViews() {
    std::vector<QImage> spare;
    std::lock_guard lock(g_spareMutex);
    spare.swap(g_spareViews);
}

QImage DrawTileView(const platform::mapcontrol::MapCore& map) {
    QImage view = NewTileView();
    // Painting the background again cost about a fifth of the drawing thread, the run's slowest.
    map.PaintTo(view, platform::mapcontrol::MapCore::Canvas::White);
    return view;
}

void SaveTileBitmap(const platform::mapcontrol::MapCore& map, const std::filesystem::path& path) {
    WriteTileBitmap(DrawTileView(map), path);
}

QImage DirectTileRequester::requestView(const std::filesystem::path&) {
    return DrawTileView(m_map);
}

} // namespace tilegen

#pragma once

#include "tilegen/core/Tmapinfoconvu.h"

#include <filesystem>
#include <string>

class QImage;

namespace platform::mapcontrol {
class MapCore;
}

namespace tilegen {

// A drawn view of TileSize x TileSize pixels (any 32-bit QImage format) saved as the tile image:
// an uncompressed 8-bit BMP with the halftone palette, every pixel the nearest palette colour.
// Returns the bytes written. Throws platform::vcl::FileCreateError when the file cannot be written.
std::string WriteTileBitmap(const QImage& view, const std::filesystem::path& path);

// WriteTileBitmap for a view that is not needed afterwards: its memory is given back for
// NewTileView, made white in the same pass that maps it to the palette.
std::string SaveTileView(QImage view, const std::filesystem::path& path);

// The map control's current view painted into a new tile image on white.
QImage DrawTileView(const platform::mapcontrol::MapCore& map);

// A white tile view (TileSize x TileSize, 32 bits per pixel), one given back if there is one, and
// the giving back of a view nobody else holds. Views are 2.3 MB each and several are on their way
// to the disk at any time: fresh memory for each would cost its page faults again on every tile.
// A view given back is made white by the thread giving it back, which for a run is a thread
// saving tiles (SaveTileView): the drawing thread then only paints, without a background of its
// own, so a view that is not all white must never be kept.
QImage NewTileView();
void RecycleTileView(QImage view);
// Frees the views given back, at the end of a run.
void ReleaseSpareTileViews();

// Paints the map control's current view into a new tile bitmap and saves it under path.
void SaveTileBitmap(const platform::mapcontrol::MapCore& map, const std::filesystem::path& path);

// Serves tile requests on the calling thread: conversions without a window (tests, benchmark).
class DirectTileRequester : public TileRequester {
public:
    explicit DirectTileRequester(const platform::mapcontrol::MapCore& map) : m_map(map) {}
    void requestTile(const std::filesystem::path& fullPath) override { SaveTileBitmap(m_map, fullPath); }
    QImage requestView(const std::filesystem::path& fullPath) override;

private:
    const platform::mapcontrol::MapCore& m_map;
};

} // namespace tilegen

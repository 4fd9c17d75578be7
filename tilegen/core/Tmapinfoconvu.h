#pragma once

#include "platform/archive/ZipArchive.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QImage;

namespace platform::mapcontrol {
class MapCore;
}

namespace tilegen {

class TileWriter;

// The window side of a conversion. Convert calls it from the worker thread; while a call runs the
// worker does not touch the map control.
class TileRequester {
public:
    virtual ~TileRequester() = default;

    // Paints the map control's current view into a tile bitmap saved under fullPath (replacing a
    // file of that name) and returns when the file is on disk. Throws when the tile cannot be
    // saved; it must not wait for ever.
    virtual void requestTile(const std::filesystem::path& fullPath) = 0;

    // Paints the map control's current view for the tile of fullPath and returns it, TileSize x
    // TileSize with 32 bits per pixel; the converter saves it off the worker's path. The same
    // guarantees as requestTile. The default saves the tile through requestTile and returns a
    // null image: the file is then on disk when the call returns.
    virtual QImage requestView(const std::filesystem::path& fullPath);

    // Hides the map control at the start of a run and shows it again at its end (also after a
    // stop or an error). Headless runs have nothing to hide.
    virtual void setMapVisible(bool /*visible*/) {}
};

// Turns the map shown by the map control into a tile pyramid: every scale of the zoom series is
// cut into 768 x 768 tiles and packed, with its grid description, corner coordinates and region
// file, into one archive per scale in the import folder beside the program.
class TMapInfoConv {
public:
    struct stGloMapParams {
        std::string Name;   // map name, line 1 of the grid description (UTF-8)
        std::string Prefix; // file prefix (UTF-8); may be empty
        double Factor = 1.0;
        double ZoomMax = 10.0;
        double ZoomMin = 0;           // shown only; the run does not read it
        std::int32_t ScalesCount = 1; // 1 to 26
        std::int32_t NodesX = 2;      // nodes of the scale being produced
        std::int32_t NodesY = 2;
        std::int32_t FilesCount = 0; // tiles of all scales, as the last CountFiles left it
        std::int32_t MaxFCount = 0;  // tiles of the largest scale, likewise
    };

    // Measures the map at its current zoom without changing it. The map may hold no GeoSet yet.
    explicit TMapInfoConv(platform::mapcontrol::MapCore* map);
    ~TMapInfoConv();
    TMapInfoConv(const TMapInfoConv&) = delete;
    TMapInfoConv& operator=(const TMapInfoConv&) = delete;

    std::filesystem::path ExeDir; // folder of the executable; the work and import folders live here
    std::optional<platform::archive::ZipArchive> Zip; // the scale archive while a packing runs
    platform::mapcontrol::MapCore* MapControl;
    std::atomic<bool> StopRequested{false};       // set by the window thread, seen before every node
    std::atomic<std::int32_t> ProgressPercent{0}; // read by the progress window
    std::int32_t TilesDone = 0;
    std::atomic<bool> Busy{false};
    double ScaleZoom = 0;
    double OriginCenterX = 0; // map centre that shows tile (0, 0) of the aligned scale
    double OriginCenterY = 0;
    double ViewCenterX = 0; // map centre shown when the run was started; grid description lines 3, 4
    double ViewCenterY = 0;
    float MinCornerScreenX = 0; // screen position of the layers' south-west corner at the last measure
    float MinCornerScreenY = 0;
    float MaxCornerScreenX = 0; // and of the north-east corner
    float MaxCornerScreenY = 0;
    float PixelHeight = 0; // whole pixels
    float PixelWidth = 0;
    double BoundsXMin = 0; // rectangle of all layers, map coordinates
    double BoundsYMin = 0;
    double BoundsXMax = 0;
    double BoundsYMax = 0;
    stGloMapParams Params;

    // Zoom of scale i: ZoomMax divided by Factor i times.
    double Zoom(std::int32_t i) const;
    // Tile columns and rows of the last measured scale.
    std::int32_t TilesX() const;
    std::int32_t TilesY() const;

    // Sets the map's zoom to ScaleZoom and measures the layers' rectangle and pixel size there.
    void MeasureScale();
    // Moves the view so that the layers' south-west corner lies at the view's bottom-left corner
    // and keeps that centre as the origin; returns the passes it took (1 to 3).
    int AlignToBounds();
    // Moves the view to tile (x, y) of the aligned scale; x and y may be the last node column/row.
    void CenterOnTile(std::int32_t x, std::int32_t y);
    // Counts the tiles of every scale into FilesCount and MaxFCount; the map's zoom is restored.
    // Does nothing while Busy.
    void CountFiles();

    // The map name as the grid description holds it: Name without blanks at its start and end, so
    // that exactly one blank stands before the zoom code.
    std::string MapName() const;

    // Refuses parameters that would write wrong files, with a message for the operator
    // (platform::vcl::Exception): a prefix that cannot be part of a file name, a name with a
    // control character or a character outside code page 1251, a name or prefix too long for the
    // grid description, more than 26 scales, a zoom or (with a second scale) a factor
    // that is not a positive number, a map without layers (a run would replace the earlier
    // archives by a pyramid without tiles), map bounds too large for the region file, a scale with
    // more tiles than its archive holds. Measures every scale at its zoom and puts the map's zoom
    // back; touches no file.
    void CheckParams() const;

    // The whole conversion, on the worker thread. Returns after the last scale, or early when
    // StopRequested is seen before a grid node. Errors (a refusal by CheckParams before anything is
    // touched, a tile or archive that cannot be written) leave as exceptions after the view is
    // restored, the map shown again and Busy cleared; files written so far stay. Views that the
    // requester hands back are saved by background threads while the next tiles are drawn; a
    // packing waits for its tiles, and Convert returns only when every tile is saved.
    void Convert(TileRequester& requester);

    // Writes "map.rgn" of the current bounds into the work folder (a link in its place is replaced,
    // not followed); a file that cannot be made is skipped silently.
    void SaveRegionFile();

    // Deletes every file directly in the folder; subfolders and files that cannot be deleted stay.
    static void ClearFolder(const std::filesystem::path& folder);

    std::filesystem::path WorkFolder() const;   // ExeDir/Временные файлы
    std::filesystem::path ImportFolder() const; // ExeDir/Импорт
    std::filesystem::path PrefixFolder() const; // the import folder's folder of Prefix
    std::filesystem::path GloArchive(std::int32_t scale) const;

private:
    void RestoreView(double zoom, double centerX, double centerY, TileRequester& requester);
    void MeasureBounds();
    void Run(TileRequester& requester, TileWriter& tiles);
    // Adds the named files of the work folder to the open archive and has them removed.
    void Packing(TileWriter& tiles, std::vector<std::string>& names);
};

} // namespace tilegen

#include "tilegen/core/Tmapinfoconvu.h"

#include "common/PyramidFiles.h"
#include "common/SheetName.h"
#include "platform/mapcontrol/MapCore.h"
#include "platform/vcl/AtomicFile.h"
#include "platform/vcl/Convert.h"
#include "platform/vcl/Cp1251.h"
#include "platform/vcl/Errors.h"
#include "tilegen/core/RegionFile.h"
#include "tilegen/core/TileGrid.h"
#include "tilegen/core/TileWriter.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace tilegen {
namespace fs = std::filesystem;
using platform::mapcontrol::kMapToScreen;
using platform::mapcontrol::kScreenToMap;
using platform::mapcontrol::MapCore;
using platform::vcl::Exception;

namespace {

fs::path executableFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path(ec) : exe.parent_path();
}

struct ScreenPoint {
    float x = 0;
    float y = 0;
};

ScreenPoint toScreen(const MapCore& map, double mapX, double mapY) {
    ScreenPoint p;
    map.ConvertCoord(&p.x, &p.y, &mapX, &mapY, kMapToScreen);
    return p;
}

void toMap(const MapCore& map, ScreenPoint p, double& mapX, double& mapY) {
    map.ConvertCoord(&p.x, &p.y, &mapX, &mapY, kScreenToMap);
}

// A scale's archive holds its tiles beside map.rgn, the grid description and grid.dat.
constexpr auto kArchiveMembers = static_cast<std::int64_t>(platform::archive::ZipArchive::kMaxMembers);
constexpr std::int64_t kScaleFilesBesideTiles = 3;

// The layers' rectangle and its extent on screen at the map's current zoom and centre.
struct Extent {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    ScreenPoint minCorner, maxCorner;
    float pixelWidth = 0, pixelHeight = 0; // whole pixels
};

Extent measureExtent(MapCore& map) {
    Extent e;
    const auto bounds = map.get_Layers().LayersBounds();
    e.xMin = bounds.RectXMin();
    e.yMin = bounds.RectYMin();
    e.xMax = bounds.RectXMax();
    e.yMax = bounds.RectYMax();
    e.maxCorner = toScreen(map, e.xMax, e.yMax);
    e.minCorner = toScreen(map, e.xMin, e.yMin);
    // The north edge has the smaller screen y: the raw height difference is negative.
    e.pixelHeight = PixelSpan(e.maxCorner.y, e.minCorner.y);
    e.pixelWidth = PixelSpan(e.maxCorner.x, e.minCorner.x);
    return e;
}

// Puts the map's zoom back however the scope is left.
class ZoomKeeper {
public:
    explicit ZoomKeeper(MapCore& map) : m_map(map), m_zoom(map.Zoom()) {}
    ~ZoomKeeper() {
        try {
            m_map.Zoom(m_zoom);
        } catch (...) {
            // the zoom was read from the map: it is valid
        }
    }
    ZoomKeeper(const ZoomKeeper&) = delete;
    ZoomKeeper& operator=(const ZoomKeeper&) = delete;

private:
    MapCore& m_map;
    double m_zoom;
};

std::int32_t saturate(double value) {
    return static_cast<std::int32_t>(
        std::min(value, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

bool hasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// The grid description holds its texts in code page 1251.
bool inCodePage(const std::string& text) {
    return platform::vcl::cp1251ToUtf8(platform::vcl::utf8ToCp1251(text)) == text;
}

bool validPrefix(const std::string& prefix) {
    if (prefix == "." || prefix.find("..") != std::string::npos) {
        return false;
    }
    if (prefix.find_first_of("/\\") != std::string::npos || hasControlCharacter(prefix)) {
        return false;
    }
    // Tiles are named in UTF-8: a character the code page lacks would name sheets that do not
    // exist.
    return inCodePage(prefix);
}

// A folder that cannot be made ends the run with the system's reason before anything is deleted;
// later steps would only find it missing.
// A symbolic link in a folder's place is refused: the run would empty and fill what it names.
void makeFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (ec) {
        throw platform::vcl::FileError("Cannot create folder " + folder.string() + ": " + ec.message());
    }
    if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) {
        throw platform::vcl::FileError("Cannot create folder " + folder.string() +
                                       ": a symbolic link stands in its place");
    }
}

// Files of the work folder are replaced through the atomic writer; a link planted in their place
// gives way to them.
void writeWorkFile(const fs::path& path, const std::string& bytes) {
    platform::vcl::writeFileAtomically(path, bytes, platform::vcl::AtomicFile::Durability::ToDisk,
                                       platform::vcl::AtomicFile::Links::Replace);
}

} // namespace

QImage TileRequester::requestView(const fs::path& fullPath) {
    requestTile(fullPath);
    return QImage();
}

TMapInfoConv::TMapInfoConv(MapCore* map) : ExeDir(executableFolder()), MapControl(map) {
    Params.ZoomMin = MapControl->Zoom() / Params.Factor;
    ScaleZoom = MapControl->Zoom();
    MeasureBounds(); // as MeasureScale does, at the map's own zoom
}

TMapInfoConv::~TMapInfoConv() = default;

double TMapInfoConv::Zoom(std::int32_t i) const {
    return ScaleZoomOf(Params.ZoomMax, Params.Factor, i);
}

std::int32_t TMapInfoConv::TilesX() const {
    return TilesAcross(PixelWidth);
}

std::int32_t TMapInfoConv::TilesY() const {
    return TilesAcross(PixelHeight);
}

void TMapInfoConv::MeasureScale() {
    MapControl->Zoom(ScaleZoom);
    MeasureBounds();
}

void TMapInfoConv::MeasureBounds() {
    const Extent e = measureExtent(*MapControl);
    BoundsXMin = e.xMin;
    BoundsYMin = e.yMin;
    BoundsXMax = e.xMax;
    BoundsYMax = e.yMax;
    MaxCornerScreenX = e.maxCorner.x;
    MaxCornerScreenY = e.maxCorner.y;
    MinCornerScreenX = e.minCorner.x;
    MinCornerScreenY = e.minCorner.y;
    PixelHeight = e.pixelHeight;
    PixelWidth = e.pixelWidth;
}

int TMapInfoConv::AlignToBounds() {
    const double height = MapControl->viewHeight();
    const auto corner = [this] {
        const auto bounds = MapControl->get_Layers().LayersBounds();
        return toScreen(*MapControl, bounds.RectXMin(), bounds.RectYMin());
    };
    ScreenPoint c = corner();
    int passes = 0;
    do {
        ++passes;
        const ScreenPoint m = toScreen(*MapControl, MapControl->CenterX(), MapControl->CenterY());
        // Moving the centre by a screen offset moves every map point by the opposite offset.
        const ScreenPoint target{static_cast<float>(static_cast<double>(c.x) + m.x),
                                 static_cast<float>(static_cast<double>(c.y) - height + m.y)};
        double nx = 0;
        double ny = 0;
        toMap(*MapControl, target, nx, ny);
        MapControl->CenterX(nx);
        MapControl->CenterY(ny);
        OriginCenterX = nx;
        OriginCenterY = ny;
        c = corner();
    } while (!(c.x == 0.0f && static_cast<double>(c.y) == height) && passes < 3);
    return passes;
}

void TMapInfoConv::CenterOnTile(std::int32_t x, std::int32_t y) {
    MapControl->CenterX(OriginCenterX);
    MapControl->CenterY(OriginCenterY);
    ScreenPoint s = toScreen(*MapControl, OriginCenterX, OriginCenterY);
    // 64-bit products: the last node column of the widest possible grid lies just past 2^31 pixels.
    s.x = static_cast<float>(static_cast<double>(s.x) + static_cast<double>(std::int64_t{x} * TileSize));
    s.y = static_cast<float>(static_cast<double>(s.y) - static_cast<double>(std::int64_t{y} * TileSize));
    double nx = 0;
    double ny = 0;
    toMap(*MapControl, s, nx, ny);
    MapControl->CenterX(nx);
    MapControl->CenterY(ny);
}

void TMapInfoConv::CountFiles() {
    if (Busy) {
        return;
    }
    const double savedZoom = MapControl->Zoom();
    Params.FilesCount = 0;
    Params.MaxFCount = 0;
    try {
        for (std::int32_t i = 0; i < Params.ScalesCount; ++i) {
            ScaleZoom = Zoom(i);
            MeasureScale();
            const std::int32_t count = saturate(static_cast<double>(TilesX()) * TilesY());
            Params.FilesCount = saturate(static_cast<double>(Params.FilesCount) + count);
            Params.MaxFCount = std::max(Params.MaxFCount, count);
        }
    } catch (...) {
        MapControl->Zoom(savedZoom);
        throw;
    }
    MapControl->Zoom(savedZoom);
}

void TMapInfoConv::CheckParams() const {
    const std::string& prefix = Params.Prefix;
    if (!validPrefix(prefix)) {
        throw Exception("Префикс «" + prefix + "» не может быть частью имени файла");
    }
    if (Params.ScalesCount > kMaxScales) {
        throw Exception("Масштабов не может быть больше " + std::to_string(kMaxScales) +
                        ": их буквы — от A до Z");
    }
    if (Params.Factor == 0 && Params.ScalesCount > 1) {
        throw Exception("Коэффициент между масштабами не может быть равен 0");
    }
    // The map control refuses a zoom that is not a positive number: a run that met one would stop
    // only after it had emptied the prefix's folder of its earlier archives. A negative or
    // non-finite factor shows here through the zoom of the second scale.
    for (std::int32_t i = 0; i < Params.ScalesCount; ++i) {
        const double zoom = Zoom(i);
        if (!(zoom > 0.0) || !std::isfinite(zoom)) {
            throw Exception(std::string("Zoom масштаба ") + ScaleLetter(i) + " (" +
                            platform::vcl::FloatToStr(zoom) + ") должен быть положительным числом");
        }
    }
    if (platform::vcl::utf8ToCp1251(prefix).size() + 1 > common::kMaxInfLineLength) {
        throw Exception("Префикс длиннее " + std::to_string(common::kMaxInfLineLength - 1) + " знаков");
    }
    const std::string name = MapName();
    if (hasControlCharacter(name) || !inCodePage(name)) {
        throw Exception("Наименование «" + name +
                        "» не может быть записано в описание сетки: в нём есть управляющие знаки или "
                        "знаки вне кодовой страницы 1251");
    }
    const std::size_t nameLength = platform::vcl::utf8ToCp1251(name).size();
    for (std::int32_t i = 0; i < Params.ScalesCount; ++i) {
        if (nameLength + 1 + ZoomCode(Zoom(i)).size() > common::kMaxInfLineLength) {
            throw Exception("Имя карты с кодом масштаба длиннее " +
                            std::to_string(common::kMaxInfLineLength) + " знаков");
        }
    }
    const auto layers = MapControl->get_Layers();
    if (layers.LayerCount() == 0) {
        throw Exception("На карте нет слоёв: откройте GeoSet");
    }
    const auto bounds = layers.LayersBounds();
    if (!ScaledRegion(bounds.RectXMin(), bounds.RectYMin(), bounds.RectXMax(), bounds.RectYMax())) {
        throw Exception(
            "Границы карты не помещаются в файл области map.rgn: координаты, умноженные на 10000, "
            "выходят за пределы 32-битного целого");
    }
    // Measured now, not taken from the last count: the map may have moved or changed since. A
    // scale too large for its archive would otherwise fail only after its archive's worth of tiles.
    const ZoomKeeper keepZoom(*MapControl);
    for (std::int32_t i = 0; i < Params.ScalesCount; ++i) {
        MapControl->Zoom(Zoom(i));
        const Extent e = measureExtent(*MapControl);
        const std::int64_t tiles = std::int64_t{TilesAcross(e.pixelWidth)} * TilesAcross(e.pixelHeight);
        if (tiles > kArchiveMembers - kScaleFilesBesideTiles) {
            const std::string scalePrefix = Params.Prefix + ScaleLetter(i);
            throw Exception("Файлов в масштабе " + std::string(1, ScaleLetter(i)) + " не может быть больше " +
                            std::to_string(kArchiveMembers - kScaleFilesBesideTiles) + " (нужно " +
                            std::to_string(tiles) + "): архив масштаба вмещает " +
                            std::to_string(kArchiveMembers) + " файла вместе с map.rgn, " + scalePrefix +
                            ".inf и grid.dat");
        }
    }
}

std::string TMapInfoConv::MapName() const {
    const std::size_t first = Params.Name.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return Params.Name.substr(first, Params.Name.find_last_not_of(' ') - first + 1);
}

fs::path TMapInfoConv::WorkFolder() const {
    return ExeDir / "Временные файлы";
}

fs::path TMapInfoConv::ImportFolder() const {
    return ExeDir / "Импорт";
}

fs::path TMapInfoConv::PrefixFolder() const {
    return Params.Prefix.empty() ? ImportFolder() : ImportFolder() / Params.Prefix;
}

fs::path TMapInfoConv::GloArchive(std::int32_t scale) const {
    return PrefixFolder() / (Params.Prefix + ScaleLetter(scale) + ".glo");
}

namespace {

// Every entry directly in a folder but its subfolders; an entry that cannot be examined is still
// taken as a file.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->symlink_status(typeError).type() != fs::file_type::directory) {
            files.push_back(it->path());
        }
    }
    return files;
}

} // namespace

void TMapInfoConv::ClearFolder(const fs::path& folder) {
    std::error_code ec;
    for (const auto& file : filesIn(folder)) {
        fs::remove(file, ec);
    }
}

void TMapInfoConv::SaveRegionFile() {
    const auto rect = ScaledRegion(BoundsXMin, BoundsYMin, BoundsXMax, BoundsYMax);
    if (!rect) {
        throw Exception("Границы карты не помещаются в файл области map.rgn");
    }
    std::optional<platform::vcl::AtomicFile> file;
    try {
        file.emplace(WorkFolder() / "map.rgn", platform::vcl::AtomicFile::Durability::Scratch,
                     platform::vcl::AtomicFile::Links::Replace);
    } catch (const platform::vcl::FileCreateError&) {
        return; // the scale's archive then has no region file
    }
    file->write(RegionFileBytes(*rect));
    file->commit();
}

void TMapInfoConv::Packing(TileWriter& tiles, std::vector<std::string>& names) {
    // The batch's last tiles may still be on their way to the disk, and the files of the packing
    // before on their way out of the folder. The names are the ones this run gave its files: a
    // file that was left in the folder is never packed twice, nor into another scale's archive.
    tiles.finish();
    Zip->addFiles(WorkFolder(), names, tiles.takeDeflated());
    Zip->close();
    Zip.reset();
    // The folder is cleared by the saving threads while the next tiles are drawn: what a packing
    // took is removed before anything else is packed, written under a name already used, or left
    // in the folder at a stop; a file that cannot be removed ends the run at the next packing.
    std::vector<fs::path> packed;
    packed.reserve(names.size());
    for (const auto& name : names) {
        packed.push_back(WorkFolder() / name);
    }
    names.clear();
    tiles.removeLater(std::move(packed));
}

void TMapInfoConv::RestoreView(double zoom, double centerX, double centerY, TileRequester& requester) {
    MapControl->Zoom(zoom);
    MapControl->CenterX(centerX);
    MapControl->CenterY(centerY);
    requester.setMapVisible(true);
}

void TMapInfoConv::Convert(TileRequester& requester) {
    CheckParams();
    Busy = true;
    const double savedZoom = MapControl->Zoom();
    const double savedX = MapControl->CenterX();
    const double savedY = MapControl->CenterY();
    ProgressPercent = 0;
    TilesDone = 0;
    try {
        requester.setMapVisible(false);
        TileWriter tiles;
        try {
            Run(requester, tiles);
            tiles.finish(); // after a stop: every tile drawn before it is on disk
        } catch (...) {
            // The run ends with the error of the earliest tile still being saved, if there is
            // one: saved one at a time, that tile would have ended it first.
            tiles.finish();
            throw;
        }
    } catch (...) {
        // The closing steps run after an error too; an error while closing does not hide the one
        // that ended the run.
        Zip.reset();
        try {
            RestoreView(savedZoom, savedX, savedY, requester);
        } catch (...) {
        }
        Busy = false;
        throw;
    }
    try {
        RestoreView(savedZoom, savedX, savedY, requester);
    } catch (...) {
        Busy = false;
        throw;
    }
    Busy = false;
}

void TMapInfoConv::Run(TileRequester& requester, TileWriter& tiles) {
    const fs::path work = WorkFolder();
    std::error_code ec;
    makeFolder(work);
    makeFolder(ImportFolder());
    makeFolder(PrefixFolder());
    ClearFolder(work);
    ClearFolder(PrefixFolder()); // the archives of an earlier run with this prefix

    common::InfFile inf;
    std::vector<common::GridNode> grid;
    for (std::int32_t i = 0; i < Params.ScalesCount; ++i) {
        const std::string scalePrefix = Params.Prefix + ScaleLetter(i);
        grid.clear();
        ScaleZoom = Zoom(i);
        Zip = platform::archive::ZipArchive::create(GloArchive(i));

        inf = common::InfFile{};
        inf.Name = MapName();
        inf.ZoomCode = ZoomCode(ScaleZoom);
        inf.SheetPrefix = scalePrefix;
        inf.ViewCenterX = ViewCenterX;
        inf.ViewCenterY = ViewCenterY;

        MeasureScale();
        AlignToBounds();
        tiles.finish(); // the region file of the scale before leaves the folder first
        SaveRegionFile();
        std::vector<std::string> batch; // files of the work folder that the next packing takes
        if (fs::symlink_status(work / "map.rgn", ec).type() == fs::file_type::regular) {
            batch.push_back("map.rgn");
        }
        Packing(tiles, batch); // the region file is the archive's first member
        // Nothing else waits for the saving threads yet: the region file is out of the folder
        // before the scale's first tile is asked for, not at some moment while tiles are drawn.
        tiles.finish();

        const std::int32_t nX = TilesX();
        const std::int32_t nY = TilesY();
        Params.NodesX = nX + 1;
        Params.NodesY = nY + 1;
        inf.NodesX = Params.NodesX;
        inf.NodesY = Params.NodesY;
        inf.Blocks = {common::SheetBlock{nX - 1, nY - 1, TileSize, TileSize,
                                         static_cast<std::uint32_t>(nX) * TileSize,
                                         static_cast<std::uint32_t>(nY) * TileSize}};
        grid.reserve(static_cast<std::size_t>(Params.NodesX) * static_cast<std::size_t>(Params.NodesY));

        const std::string tilePrefix = scalePrefix + "0";
        int sincePacking = 0;
        for (std::int32_t x = 0; x <= nX; ++x) {
            for (std::int32_t y = 0; y <= nY; ++y) {
                if (StopRequested) {
                    return; // the work folder keeps the tiles made since the last packing
                }
                CenterOnTile(x, y);
                double mx = 0;
                double my = 0;
                toMap(*MapControl, ScreenPoint{0.0f, static_cast<float>(TileSize)}, mx, my);
                grid.push_back(common::GridNode{x, y, mx, my});
                if (x == nX || y == nY) {
                    continue; // a node of the last column or row has no tile
                }
                fs::path tile = work / common::SheetFileName(tilePrefix, x, y, ".bmp");
                batch.push_back(tile.filename().string());
                QImage view = requester.requestView(tile);
                if (!view.isNull()) {
                    tiles.add(std::move(view), std::move(tile));
                } else if (!fs::exists(tile, ec)) {
                    throw platform::vcl::FileCreateError(tile.string());
                }
                if (++sincePacking > 100) {
                    sincePacking = 0;
                    Zip = platform::archive::ZipArchive::open(GloArchive(i));
                    Packing(tiles, batch);
                }
                ProgressPercent =
                    Params.FilesCount == 0
                        ? 0
                        : saturate(std::trunc(static_cast<double>(TilesDone) / Params.FilesCount * 100.0));
                ++TilesDone;
            }
        }

        writeWorkFile(work / (scalePrefix + ".inf"), common::InfFileText(inf));
        writeWorkFile(work / "grid.dat", common::GridFileText(grid));
        batch.push_back(scalePrefix + ".inf");
        batch.push_back("grid.dat");
        Zip = platform::archive::ZipArchive::open(GloArchive(i));
        Packing(tiles, batch);
    }
    tiles.finish(); // the last packing's files leave the folder before it goes
    fs::remove(work, ec);
}

} // namespace tilegen

#include "platform/mapcontrol/GeoSetLoader.h"

#include "platform/mapcontrol/GeoSetFile.h"
#include "platform/vcl/Cp1251.h"
#include "platform/vcl/RegularFile.h"

#include <cpl_error.h>
#include <cpl_http.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <cpl_vsi_error.h>
#include <cpl_vsi_virtual.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>
#include <ogrsf_frmts.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <mutex>
#include <numbers>
#include <sstream>
#include <unordered_map>

namespace platform::mapcontrol::detail {

namespace {

// A GeoSet is a small text file; anything larger is not one.
constexpr std::size_t kMaxGeoSetBytes = 16 * 1024 * 1024;
// Limits of one layer in memory, far above any street map, to refuse a hostile file cleanly.
constexpr std::size_t kMaxPointsPerLayer = 400'000'000;
constexpr std::size_t kMaxFeaturesPerLayer = 50'000'000;
// Coordinates beyond this (in any unit, degrees or metres) belong to no map: such a feature is
// kept as a record without geometry.
constexpr double kMaxCoordinate = 1e12;

// The table formats the control reads, by GDAL driver name: MapInfo tables (TAB and MIF/MID) and
// GeoPackage. No other driver is tried on a file that a GeoSet names, so that a table cannot make
// GDAL read other files or addresses (a VRT naming /etc/passwd or a web address).
const char* const kTableDrivers[] = {"MapInfo File", "GPKG", nullptr};
constexpr const char* kTableFormats = "a MapInfo table (TAB or MIF) or a GeoPackage";

// GDAL's file systems that reach the network ("/vsicurl?" is the form that takes the address as
// an option).
const char* const kNetworkFileSystems[] = {"/vsicurl/",
                                           "/vsicurl?",
                                           "/vsicurl_streaming/",
                                           "/vsis3/",
                                           "/vsis3_streaming/",
                                           "/vsigs/",
                                           "/vsigs_streaming/",
                                           "/vsiaz/",
                                           "/vsiaz_streaming/",
                                           "/vsiadls/",
                                           "/vsioss/",
                                           "/vsioss_streaming/",
                                           "/vsiswift/",
                                           "/vsiswift_streaming/",
                                           "/vsiwebhdfs/",
                                           "/vsihdfs/"};

void* refuseOpen(void*, const char*, const char*) {
    errno = EACCES;
    return nullptr;
}

CPLHTTPResult* refuseFetch(const char*, CSLConstList, GDALProgressFunc, void*, CPLHTTPFetchWriteFunc, void*,
                           void*) {
    auto* result = static_cast<CPLHTTPResult*>(CPLCalloc(1, sizeof(CPLHTTPResult)));
    result->nStatus = 1;
    result->pszErrBuf = CPLStrdup("network access is switched off");
    return result;
}

// Network paths are never fetched: every GDAL file system that reaches the network is replaced,
// for the whole process, by one that opens nothing, and GDAL's own fetch and PROJ's downloads are
// switched off, whatever a table or a driver asks for.
void switchGdalNetworkOff() {
    // The replaced file systems stay reachable here for the life of the process, as GDAL would
    // have kept them.
    static auto* const replaced = new std::vector<VSIFilesystemHandler*>;
    VSIFilesystemPluginCallbacksStruct* refuse = VSIAllocFilesystemPluginCallbacksStruct();
    refuse->open = refuseOpen;
    for (const char* prefix : kNetworkFileSystems) {
        replaced->push_back(VSIFileManager::GetHandler(prefix));
        VSIInstallPluginHandler(prefix, refuse);
    }
    VSIFreeFilesystemPluginCallbacksStruct(refuse);
    CPLHTTPSetFetchCallback(refuseFetch, nullptr);
    OSRSetPROJEnableNetwork(FALSE);
}

// The last file that GDAL was not let open on this thread: drivers that fail because of it often
// give no reason, or one that hides it.
thread_local std::string lastRefusedFile;

// Wraps GDAL's file system of local paths and lets GDAL open only regular files and folders
// there. A table makes GDAL open files by names of its own (a view opens the tables it joins, a
// seamless table its parts), and a FIFO among them would hold the window thread in open() for
// ever, a device feed it without end. Everything else goes to the file system it replaces, which
// it owns from then on.
class RegularFilesOnly final : public VSIFilesystemHandler {
public:
    explicit RegularFilesOnly(VSIFilesystemHandler* local) : m_local(local) {}
    ~RegularFilesOnly() override = default;
    RegularFilesOnly(const RegularFilesOnly&) = delete;
    RegularFilesOnly& operator=(const RegularFilesOnly&) = delete;

    VSIVirtualHandle* Open(const char* name, const char* access, bool setError,
                           CSLConstList options) override {
        // A name that does not exist yet (a file about to be written) goes on as it is.
        struct stat st {};
        if (::stat(name, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            lastRefusedFile = name;
            if (setError) {
                VSIError(VSIE_FileError, "%s is not a regular file", name);
            }
            errno = EINVAL;
            return nullptr;
        }
        return m_local->Open(name, access, setError, options);
    }

    int Stat(const char* name, VSIStatBufL* buffer, int flags) override {
        return m_local->Stat(name, buffer, flags);
    }
    int Unlink(const char* name) override { return m_local->Unlink(name); }
    int* UnlinkBatch(CSLConstList names) override { return m_local->UnlinkBatch(names); }
    int Mkdir(const char* name, long mode) override { return m_local->Mkdir(name, mode); }
    int Rmdir(const char* name) override { return m_local->Rmdir(name); }
    int RmdirRecursive(const char* name) override { return m_local->RmdirRecursive(name); }
    char** ReadDir(const char* name) override { return m_local->ReadDir(name); }
    char** ReadDirEx(const char* name, int maxFiles) override { return m_local->ReadDirEx(name, maxFiles); }
    char** SiblingFiles(const char* name) override { return m_local->SiblingFiles(name); }
    int Rename(const char* from, const char* to) override { return m_local->Rename(from, to); }
    int IsCaseSensitive(const char* name) override { return m_local->IsCaseSensitive(name); }
    GIntBig GetDiskFreeSpace(const char* name) override { return m_local->GetDiskFreeSpace(name); }
    int SupportsSparseFiles(const char* name) override { return m_local->SupportsSparseFiles(name); }
    int HasOptimizedReadMultiRange(const char* name) override {
        return m_local->HasOptimizedReadMultiRange(name);
    }
    const char* GetActualURL(const char* name) override { return m_local->GetActualURL(name); }
    const char* GetOptions() override { return m_local->GetOptions(); }
    char* GetSignedURL(const char* name, CSLConstList options) override {
        return m_local->GetSignedURL(name, options);
    }
    bool Sync(const char* source, const char* target, const char* const* options, GDALProgressFunc progress,
              void* progressData, char*** outputs) override {
        return m_local->Sync(source, target, options, progress, progressData, outputs);
    }
    VSIDIR* OpenDir(const char* name, int recurseDepth, const char* const* options) override {
        return m_local->OpenDir(name, recurseDepth, options);
    }
    char** GetFileMetadata(const char* name, const char* domain, CSLConstList options) override {
        return m_local->GetFileMetadata(name, domain, options);
    }
    bool SetFileMetadata(const char* name, CSLConstList metadata, const char* domain,
                         CSLConstList options) override {
        return m_local->SetFileMetadata(name, metadata, domain, options);
    }
    bool AbortPendingUploads(const char* name) override { return m_local->AbortPendingUploads(name); }
    std::string GetStreamingFilename(const std::string& name) const override {
        return m_local->GetStreamingFilename(name);
    }
    bool IsLocal(const char* name) override { return m_local->IsLocal(name); }
    bool SupportsSequentialWrite(const char* name, bool allowLocalTempFile) override {
        return m_local->SupportsSequentialWrite(name, allowLocalTempFile);
    }
    bool SupportsRandomWrite(const char* name, bool allowLocalTempFile) override {
        return m_local->SupportsRandomWrite(name, allowLocalTempFile);
    }
    bool SupportsRead(const char* name) override { return m_local->SupportsRead(name); }

private:
    std::unique_ptr<VSIFilesystemHandler> m_local;
};

void registerGdal() {
    static std::once_flag once;
    std::call_once(once, [] {
        GDALAllRegister();
        switchGdalNetworkOff();
        // GDAL deletes the installed file systems when it shuts down.
        VSIFileManager::InstallHandler("", new RegularFilesOnly(VSIFileManager::GetHandler("/")));
    });
}

// The last message GDAL gave on this thread: the reason of a failure.
std::string lastGdalMessage() {
    const char* message = CPLGetLastErrorMsg();
    return message != nullptr && *message != '\0' ? std::string(message) : std::string();
}

bool isValidUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8() ==
           QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string decodeText(const char* raw, bool stringsAreUtf8) {
    if (raw == nullptr) {
        return {};
    }
    std::string_view text(raw);
    if (stringsAreUtf8 || isValidUtf8(text)) {
        return std::string(text);
    }
    return platform::vcl::cp1251ToUtf8(text);
}

// Follows `relative` from `start` part by part. Where a folder or file of the exact name is
// missing, one whose name differs only in letter case is taken (GeoSets written on case-blind
// file systems name "Data\ROADS.TAB" for data/roads.tab).
std::filesystem::path followWhateverTheCase(std::filesystem::path path,
                                            const std::filesystem::path& relative) {
    std::error_code error;
    for (const auto& part : relative) {
        std::filesystem::path next = path / part;
        if (!std::filesystem::exists(next, error)) {
            const QString wanted = QString::fromStdString(part.string()).toLower();
            for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
                if (QString::fromStdString(entry.path().filename().string()).toLower() == wanted) {
                    next = entry.path();
                    break;
                }
            }
        }
        path = std::move(next);
    }
    return path;
}

// A table named in a GeoSet ("\" already turned into "/"). A relative name starts from the
// GeoSet's folder. A name with a drive letter was written on another machine, and so was an
// absolute one whose file is not here: the file of that name beside the GeoSet is taken.
std::filesystem::path resolveTable(const std::filesystem::path& folder, std::string_view file) {
    const bool driveLetter =
        file.size() >= 2 && file[1] == ':' && std::isalpha(static_cast<unsigned char>(file[0])) != 0;
    if (driveLetter) {
        file.remove_prefix(2);
    }
    const std::filesystem::path written(file);
    if (!driveLetter && !written.is_absolute()) {
        return followWhateverTheCase(folder, written);
    }
    if (!driveLetter) {
        std::error_code error;
        auto here = followWhateverTheCase(written.root_path(), written.relative_path());
        if (std::filesystem::is_regular_file(here, error)) {
            return here;
        }
    }
    return followWhateverTheCase(folder, written.filename());
}

std::unique_ptr<OGRSpatialReference> srsOfProjection(const std::string& projection) {
    auto srs = std::make_unique<OGRSpatialReference>();
    srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRErr result = OGRERR_FAILURE;
    if (QString::fromStdString(projection).trimmed().startsWith("CoordSys", Qt::CaseInsensitive)) {
        result = srs->importFromMICoordSys(projection.c_str());
    } else {
        // No file or network look-ups from a text inside the GeoSet.
        const char* const options[] = {"ALLOW_NETWORK_ACCESS=NO", "ALLOW_FILE_ACCESS=NO", nullptr};
        result = srs->SetFromUserInput(projection.c_str(), options);
    }
    if (result != OGRERR_NONE) {
        throw MapError("unknown projection \"" + projection + "\"");
    }
    return srs;
}

// A MapInfo table's header is read only this far for its column list.
constexpr std::streamsize kMaxMapInfoHeaderBytes = 1024 * 1024;

// The columns that a MapInfo table declares Logical, by field index, from the table's own header:
// the "Fields" section of a TAB, the "Columns" section of a MIF. GDAL hands such a column over as
// the one-letter text "T" or "F". Empty when the header does not list fieldCount columns.
std::vector<bool> mapInfoLogicalColumns(const std::filesystem::path& path, int fieldCount) {
    const QString extension = QString::fromStdString(path.extension().string()).toLower();
    const QString keyword = extension == ".tab" ? "fields" : extension == ".mif" ? "columns" : QString();
    std::ifstream in(path, std::ios::binary);
    if (keyword.isEmpty() || !in) {
        return {};
    }
    std::string header(static_cast<std::size_t>(kMaxMapInfoHeaderBytes), '\0');
    in.read(header.data(), kMaxMapInfoHeaderBytes);
    header.resize(static_cast<std::size_t>(in.gcount()));

    std::vector<bool> logical;
    bool listing = false;
    std::istringstream lines(header);
    for (std::string line; std::getline(lines, line);) {
        // Latin-1 keeps every byte of a name in another code page as one character.
        const QStringList words =
            QString::fromLatin1(line).split(QRegularExpression("[\\s(;]+"), Qt::SkipEmptyParts);
        if (words.isEmpty()) {
            continue;
        }
        if (!listing) {
            if (words[0].compare("data", Qt::CaseInsensitive) == 0) {
                break;
            }
            listing = words[0].compare(keyword, Qt::CaseInsensitive) == 0 && words.size() >= 2 &&
                      words[1] == QString::number(fieldCount);
            continue;
        }
        logical.push_back(words.size() >= 2 && words[1].compare("logical", Qt::CaseInsensitive) == 0);
        if (logical.size() == static_cast<std::size_t>(fieldCount)) {
            return logical;
        }
    }
    return {};
}

// logical: a column that its table declares Logical, which GDAL reads as "T" or "F".
Value valueOf(const OGRFeature& feature, int index, const OGRFieldDefn& field, bool stringsAreUtf8,
              bool logical) {
    if (!feature.IsFieldSetAndNotNull(index)) {
        return std::monostate{};
    }
    if (logical && field.GetType() == OFTString) {
        const std::string_view letter = feature.GetFieldAsString(index);
        if (letter.empty()) {
            return std::monostate{};
        }
        return letter == "T" || letter == "t";
    }
    switch (field.GetType()) {
    case OFTInteger:
        if (field.GetSubType() == OFSTBoolean) {
            return feature.GetFieldAsInteger(index) != 0;
        }
        return static_cast<std::int64_t>(feature.GetFieldAsInteger(index));
    case OFTInteger64:
        return static_cast<std::int64_t>(feature.GetFieldAsInteger64(index));
    case OFTReal:
        return feature.GetFieldAsDouble(index);
    case OFTDate:
    case OFTTime:
    case OFTDateTime: {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, zone = 0;
        float second = 0;
        feature.GetFieldAsDateTime(index, &year, &month, &day, &hour, &minute, &second, &zone);
        DateTimeValue value;
        value.hasDate = field.GetType() != OFTTime;
        value.hasTime = field.GetType() != OFTDate;
        if (value.hasDate) {
            value.year = year;
            value.month = month;
            value.day = day;
        }
        if (value.hasTime) {
            value.hour = hour;
            value.minute = minute;
            value.second = second;
        }
        return value;
    }
    default:
        return decodeText(feature.GetFieldAsString(index), stringsAreUtf8);
    }
}

class LayerBuilder {
public:
    explicit LayerBuilder(LayerData& layer) : m_layer(layer) {}

    // textStyle: set for a text object.
    void addFeature(const OGRGeometry* geometry, const std::string& style, const TextStyle* textStyle) {
        FeatureRecord record;
        m_badCoordinate = false;
        record.firstPart = static_cast<std::uint32_t>(m_layer.partStarts.size());
        record.style = styleIndex(style);
        if (geometry != nullptr && !geometry->IsEmpty()) {
            addGeometry(*geometry, record);
        }
        if (record.partCount == 0 || record.bounds.empty() || m_badCoordinate) {
            // Nothing drawable: no geometry, or coordinates that are not numbers or lie beyond
            // any map.
            m_layer.points.resize(m_pointsAtPartStart(record.firstPart));
            m_layer.partStarts.resize(record.firstPart);
            record.kind = GeometryKind::None;
            record.partCount = 0;
            record.bounds = BoundsD{};
        }
        // The layer's rectangle and the feature's centre come from the feature's own bounds; the
        // index may hold a larger box.
        BoundsD indexed = record.bounds;
        if (record.partCount > 0 && textStyle != nullptr && record.kind == GeometryKind::Point) {
            if (textStyle->ground && textStyle->height > 0) {
                const double x = record.bounds.xMin, y = record.bounds.yMin;
                // A text object reaches beyond its anchor: index it with a box that holds the
                // text whatever the glyphs' widths, so that a view cutting through it draws it.
                const double length = static_cast<double>(QString::fromStdString(textStyle->text).size());
                const double reach = textStyle->height * (1 + 0.7 * length);
                indexed = BoundsD{x - reach, y - reach, x + reach, y + reach};
                record.bounds = textRectangle(*textStyle, length, x, y);
            }
            record.kind = GeometryKind::Text;
            record.text = static_cast<std::uint32_t>(m_layer.texts.size());
            m_layer.texts.push_back(textStyle->text);
        }
        const auto index = static_cast<std::uint32_t>(m_layer.features.size());
        if (record.partCount > 0) {
            m_layer.bounds.add(record.bounds);
            m_entries.emplace_back(
                IndexBox(IndexPoint(indexed.xMin, indexed.yMin), IndexPoint(indexed.xMax, indexed.yMax)),
                index);
        }
        m_layer.features.push_back(record);
        if (m_layer.points.size() > kMaxPointsPerLayer) {
            throw MapError("too many coordinates (more than " + std::to_string(kMaxPointsPerLayer) + ")");
        }
    }

    void finish() {
        m_layer.partStarts.push_back(static_cast<std::uint32_t>(m_layer.points.size()));
        // The packing constructor builds a balanced tree in one pass over all entries.
        m_layer.index = SpatialIndex(m_entries.begin(), m_entries.end());
        m_entries.clear();
        m_entries.shrink_to_fit();
    }

private:
    // The rectangle that a text of ground height covers, estimated at an average glyph width of
    // 0.6 of the height, placed by its anchor and turned by its angle about it.
    static BoundsD textRectangle(const TextStyle& style, double length, double x, double y) {
        const double h = style.height, w = 0.6 * h * length;
        const int anchor = std::clamp(style.anchor, 1, 12);
        const int column = (anchor - 1) % 3;
        const int row = (anchor - 1) / 3; // 0 bottom, 1 middle, 2 top, 3 baseline
        const double left = column == 0 ? 0 : column == 1 ? -w / 2 : -w;
        const double bottom = row == 0 ? 0 : row == 1 ? -h / 2 : row == 2 ? -h : -0.2 * h;
        const double angle = style.angle * std::numbers::pi / 180;
        const double c = std::cos(angle), s = std::sin(angle);
        BoundsD box;
        for (const auto& [dx, dy] : {std::pair{left, bottom}, std::pair{left + w, bottom},
                                     std::pair{left, bottom + h}, std::pair{left + w, bottom + h}}) {
            box.add(x + dx * c - dy * s, y + dx * s + dy * c);
        }
        return box;
    }

    std::size_t m_pointsAtPartStart(std::uint32_t part) const {
        return part < m_layer.partStarts.size() ? m_layer.partStarts[part] : m_layer.points.size();
    }

    std::uint32_t styleIndex(const std::string& style) {
        auto found = m_styles.find(style);
        if (found != m_styles.end()) {
            return found->second;
        }
        const auto index = static_cast<std::uint32_t>(m_layer.styles.size());
        m_layer.styles.push_back(parseOgrStyle(style));
        m_styles.emplace(style, index);
        return index;
    }

    void beginPart(FeatureRecord& record) {
        m_layer.partStarts.push_back(static_cast<std::uint32_t>(m_layer.points.size()));
        ++record.partCount;
    }

    void addPoint(FeatureRecord& record, double x, double y) {
        if (!(std::abs(x) <= kMaxCoordinate) || !(std::abs(y) <= kMaxCoordinate)) {
            m_badCoordinate = true;
        }
        m_layer.points.push_back({x, y});
        record.bounds.add(x, y);
    }

    void addCurve(const OGRSimpleCurve& curve, FeatureRecord& record) {
        const int n = curve.getNumPoints();
        if (n == 0) {
            return;
        }
        beginPart(record);
        for (int i = 0; i < n; ++i) {
            addPoint(record, curve.getX(i), curve.getY(i));
        }
    }

    void setKind(FeatureRecord& record, GeometryKind kind) {
        if (record.kind == GeometryKind::None) {
            record.kind = kind;
        }
    }

    void addGeometry(const OGRGeometry& geometry, FeatureRecord& record) {
        if (OGR_GT_IsNonLinear(geometry.getGeometryType())) {
            std::unique_ptr<OGRGeometry> linear(geometry.getLinearGeometry());
            if (linear) {
                addGeometry(*linear, record);
            }
            return;
        }
        switch (wkbFlatten(geometry.getGeometryType())) {
        case wkbPoint: {
            const auto& point = *geometry.toPoint();
            if (!point.IsEmpty()) {
                setKind(record, GeometryKind::Point);
                beginPart(record);
                addPoint(record, point.getX(), point.getY());
            }
            break;
        }
        case wkbLineString:
        case wkbLinearRing:
            setKind(record, GeometryKind::Line);
            addCurve(*geometry.toSimpleCurve(), record);
            break;
        case wkbPolygon: {
            setKind(record, GeometryKind::Polygon);
            for (const auto* ring : *geometry.toPolygon()) {
                addCurve(*ring, record);
            }
            break;
        }
        case wkbMultiPoint:
        case wkbMultiLineString:
        case wkbMultiPolygon:
        case wkbGeometryCollection:
            for (const auto* part : *geometry.toGeometryCollection()) {
                addGeometry(*part, record);
            }
            break;
        default:
            break;
        }
    }

    LayerData& m_layer;
    std::unordered_map<std::string, std::uint32_t> m_styles;
    std::vector<IndexValue> m_entries;
    bool m_badCoordinate = false;
};

std::unique_ptr<OGRSpatialReference> layerSrs(OGRLayer& layer) {
    const OGRSpatialReference* srs = layer.GetSpatialRef();
    if (srs == nullptr) {
        return nullptr;
    }
    auto copy = std::unique_ptr<OGRSpatialReference>(srs->Clone());
    copy->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return copy;
}

// Reads one table into memory, in display coordinates. siblings: the names of the files beside it
// that GDAL may use (see tableSiblings).
std::shared_ptr<LayerData> readTable(const std::filesystem::path& path, const CPLStringList& siblings,
                                     const OGRSpatialReference* display,
                                     std::unique_ptr<OGRSpatialReference>* firstSrs) {
    CPLErrorReset();
    lastRefusedFile.clear();
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                                   kTableDrivers, nullptr, siblings.List()));
    if (!dataset) {
        const std::string reason =
            !lastRefusedFile.empty() ? lastRefusedFile + " is not a regular file" : lastGdalMessage();
        throw MapError("cannot open table " + path.string() + ": " +
                       (reason.empty() ? "not " + std::string(kTableFormats) : reason));
    }
    if (dataset->GetLayerCount() < 1) {
        throw MapError("table " + path.string() + " holds no layer");
    }
    OGRLayer& source = *dataset->GetLayer(0);
    const bool stringsAreUtf8 = source.TestCapability(OLCStringsAsUTF8) != 0;

    std::unique_ptr<OGRSpatialReference> srs = layerSrs(source);
    std::unique_ptr<OGRCoordinateTransformation> transform;
    if (display == nullptr && firstSrs != nullptr && srs) {
        *firstSrs = std::unique_ptr<OGRSpatialReference>(srs->Clone());
        (*firstSrs)->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    } else if (display != nullptr && srs && !srs->IsSame(display)) {
        transform.reset(OGRCreateCoordinateTransformation(srs.get(), display));
        if (!transform) {
            throw MapError("cannot transform table " + path.string() +
                           " into the map's coordinate system: " + lastGdalMessage());
        }
    }

    auto layer = std::make_shared<LayerData>();
    layer->sourcePath = path.string();
    OGRFeatureDefn& definition = *source.GetLayerDefn();
    const int fieldCount = definition.GetFieldCount();
    for (int i = 0; i < fieldCount; ++i) {
        layer->fieldNames.push_back(decodeText(definition.GetFieldDefn(i)->GetNameRef(), stringsAreUtf8));
    }
    std::vector<bool> logical(static_cast<std::size_t>(fieldCount));
    if (std::string_view(dataset->GetDriverName()) == "MapInfo File") {
        if (auto declared = mapInfoLogicalColumns(path, fieldCount); !declared.empty()) {
            logical = std::move(declared);
        }
    }
    if (const GIntBig count = source.GetFeatureCount(FALSE); count > 0) {
        layer->features.reserve(static_cast<std::size_t>(std::min<GIntBig>(count, 10'000'000)));
        layer->values.reserve(static_cast<std::size_t>(std::min<GIntBig>(count, 10'000'000)) *
                              static_cast<std::size_t>(fieldCount));
    }

    LayerBuilder builder(*layer);
    source.ResetReading();
    for (auto& feature : source) {
        if (layer->features.size() >= kMaxFeaturesPerLayer) {
            throw MapError("table " + path.string() + " has too many features");
        }
        for (int i = 0; i < fieldCount; ++i) {
            layer->values.push_back(valueOf(*feature, i, *definition.GetFieldDefn(i), stringsAreUtf8,
                                            logical[static_cast<std::size_t>(i)]));
        }
        OGRGeometry* geometry = feature->GetGeometryRef();
        if (geometry != nullptr && transform) {
            if (geometry->transform(transform.get()) != OGRERR_NONE) {
                geometry = nullptr; // a feature outside the target system's domain is not drawn
            }
        }
        const char* styleText = feature->GetStyleString();
        std::string style = styleText != nullptr ? decodeText(styleText, stringsAreUtf8) : std::string();
        std::optional<TextStyle> textStyle;
        if (style.find("LABEL(") != std::string::npos) {
            textStyle = parseOgrStyle(style).text;
        }
        builder.addFeature(geometry, style, textStyle ? &*textStyle : nullptr);
    }
    builder.finish();
    return layer;
}

// Ranges of the whole numbers that table keys hold: colours are 32-bit 0x00BBGGRR values, pattern,
// symbol and font style codes 16-bit ones.
constexpr double kColorMin = -2147483648.0, kColorMax = 4294967295.0;
constexpr double kCodeMin = -32768, kCodeMax = 65535;

// A whole-number key of a table, checked against its range before it becomes an integer: a value
// that is no number or lies outside refuses the GeoSet. Nothing when the key is absent or empty.
std::optional<long> integerKey(const GeoSetTable& table, const std::string& key, double min, double max) {
    const auto* text = table.key(key);
    if (text == nullptr || QString::fromStdString(*text).trimmed().isEmpty()) {
        return std::nullopt;
    }
    const auto number = parseNumber(*text);
    if (!number || !(*number >= min && *number <= max)) {
        throw MapError("the value of \\TABLE\\" + std::to_string(table.number) + "\\" + key +
                       " is not a number from " + std::to_string(static_cast<long long>(min)) + " to " +
                       std::to_string(static_cast<long long>(max)) + ": \"" + *text + "\"");
    }
    return static_cast<long>(*number);
}

LabelFont labelFontOf(const GeoSetTable& table) {
    LabelFont font;
    if (const auto* v = table.key("LABEL\\FONT\\NAME"); v != nullptr && !v->empty()) {
        font.family = *v;
    }
    if (const auto* v = table.key("LABEL\\FONT\\SIZE")) {
        if (auto size = parseNumber(*v); size && *size > 0 && *size < 200) {
            font.sizePt = *size;
        }
    }
    if (const auto c = integerKey(table, "LABEL\\FONT\\FORECOLOR", kColorMin, kColorMax)) {
        font.color = colorFromBgr(*c);
    }
    if (const auto c = integerKey(table, "LABEL\\FONT\\BACKCOLOR", kColorMin, kColorMax)) {
        font.halo = colorFromBgr(*c);
    }
    if (const auto bits = integerKey(table, "LABEL\\FONT\\STYLE", kCodeMin, kCodeMax)) {
        font.bold = (*bits & 1) != 0;
        font.italic = (*bits & 2) != 0;
    }
    return font;
}

// A zoom range "\...\ZOOM\MIN/MAX" is in force when "\...\ZOOM\ENABLED" says so, or, without that
// key, when a maximum is given.
void zoomRangeOf(const GeoSetTable& table, const std::string& prefix, bool& on, double& min, double& max) {
    const auto* enabled = table.key(prefix + "ZOOM\\ENABLED");
    const auto* minText = table.key(prefix + "ZOOM\\MIN");
    const auto* maxText = table.key(prefix + "ZOOM\\MAX");
    on = enabled != nullptr ? parseFlag(*enabled).value_or(false) : maxText != nullptr;
    min = minText != nullptr ? parseNumber(*minText).value_or(0) : 0;
    max = maxText != nullptr ? parseNumber(*maxText).value_or(std::numeric_limits<double>::max())
                             : std::numeric_limits<double>::max();
}

std::optional<PenStyle> penOverride(const GeoSetTable& table, const std::string& prefix) {
    const auto* width = table.key(prefix + "WIDTH");
    const auto* pattern = table.key(prefix + "PATTERN");
    const auto* color = table.key(prefix + "COLOR");
    if (width == nullptr && pattern == nullptr && color == nullptr) {
        return std::nullopt;
    }
    PenStyle pen;
    if (width != nullptr) {
        // Widths above 10 are tenths of a point over 10, as MapInfo pens store them.
        const double w = parseNumber(*width).value_or(1);
        pen.widthPx = std::clamp(w > 10 ? (w - 10) / 10 * 96.0 / 72.0 : w, 0.0, 64.0);
    }
    if (pattern != nullptr) {
        const double p = parseNumber(*pattern).value_or(2);
        pen.none = p == 1;
        pen.dash = p >= 3 ? 1 : 0;
    }
    if (color != nullptr) {
        pen.color = colorFromBgr(integerKey(table, prefix + "COLOR", kColorMin, kColorMax).value_or(0));
    }
    return pen;
}

std::optional<BrushStyle> brushOverride(const GeoSetTable& table) {
    const auto* pattern = table.key("DISPLAY\\BRUSH\\PATTERN");
    const auto* fore = table.key("DISPLAY\\BRUSH\\FORECOLOR");
    const auto* back = table.key("DISPLAY\\BRUSH\\BACKCOLOR");
    const auto* transparent = table.key("DISPLAY\\BRUSH\\TRANSPARENT");
    if (pattern == nullptr && fore == nullptr && back == nullptr) {
        return std::nullopt;
    }
    BrushStyle brush;
    brush.none = false;
    if (pattern != nullptr) {
        const auto p = integerKey(table, "DISPLAY\\BRUSH\\PATTERN", kCodeMin, kCodeMax).value_or(2);
        brush.none = p == 1;
        brush.hatch = p >= 3 ? static_cast<int>(2 + (p - 3) % 6) : 0;
    }
    if (fore != nullptr) {
        brush.fore =
            colorFromBgr(integerKey(table, "DISPLAY\\BRUSH\\FORECOLOR", kColorMin, kColorMax).value_or(0));
    }
    if (back != nullptr) {
        brush.back = colorFromBgr(
            integerKey(table, "DISPLAY\\BRUSH\\BACKCOLOR", kColorMin, kColorMax).value_or(0xffffff));
        brush.backTransparent = false;
    }
    if (transparent != nullptr && parseFlag(*transparent).value_or(false)) {
        brush.backTransparent = true;
    }
    return brush;
}

std::optional<SymbolStyle> symbolOverride(const GeoSetTable& table) {
    const auto* character = table.key("DISPLAY\\SYMBOL\\CHARACTER");
    const auto* size = table.key("DISPLAY\\SYMBOL\\SIZE");
    const auto* color = table.key("DISPLAY\\SYMBOL\\FORECOLOR");
    if (character == nullptr && size == nullptr && color == nullptr) {
        return std::nullopt;
    }
    SymbolStyle symbol;
    if (character != nullptr) {
        symbol.shape = symbolShapeOfMapInfoCode(static_cast<int>(
            integerKey(table, "DISPLAY\\SYMBOL\\CHARACTER", kCodeMin, kCodeMax).value_or(34)));
    }
    if (size != nullptr) {
        symbol.sizePx = std::clamp(parseNumber(*size).value_or(12) * 96.0 / 72.0, 0.0, 256.0);
    }
    if (color != nullptr) {
        symbol.color =
            colorFromBgr(integerKey(table, "DISPLAY\\SYMBOL\\FORECOLOR", kColorMin, kColorMax).value_or(0));
    }
    return symbol;
}

LayerDisplay displayOf(const GeoSetTable& table) {
    LayerDisplay display;
    zoomRangeOf(table, "", display.zoomRangeOn, display.zoomMin, display.zoomMax);
    display.overrides.pen = penOverride(table, "DISPLAY\\PEN\\");
    display.overrides.linePen = penOverride(table, "DISPLAY\\LINEPEN\\");
    display.overrides.brush = brushOverride(table);
    display.overrides.symbol = symbolOverride(table);
    if (const auto* v = table.key("AUTOLABEL")) {
        display.autoLabel = parseFlag(*v).value_or(false);
    }
    for (const char* key : {"LABEL\\FIELD", "LABEL\\EXPR"}) {
        if (const auto* v = table.key(key); v != nullptr && display.labelField.empty()) {
            display.labelField = QString::fromStdString(*v).trimmed().remove('"').toStdString();
        }
    }
    display.labelFont = labelFontOf(table);
    zoomRangeOf(table, "LABEL\\", display.labelZoomRangeOn, display.labelZoomMin, display.labelZoomMax);
    return display;
}

// A table named in a GeoSet must be a regular file, or a link to one: a FIFO would hold the
// window thread in GDAL's open for ever. Raises MapError "table P <reason>" otherwise.
void requireRegularTable(const std::filesystem::path& path, const std::string& named) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status)) {
        throw MapError("table " + path.string() + " does not exist" + named);
    }
    if (!std::filesystem::is_regular_file(status)) {
        throw MapError("table " + path.string() + " is not a regular file" + named);
    }
}

// The names of the files beside a table that GDAL may open with it: the table and every name of
// its stem followed by a dot, in any letter case (STATES.MAP, states.ID, states.gpkg-wal,
// states.tab.aux.xml). Each must be a regular file or a link to one: GDAL would wait for ever on a
// FIFO and read a device without end. The folder is only listed, nothing in it opened, so a FIFO of
// another stem is never touched. GDAL is given this list in place of its own listing of the folder.
// A folder or a broken link of such a name is no file GDAL could read and is left out.
CPLStringList tableSiblings(const std::filesystem::path& table) {
    const QString prefix = QString::fromStdString(table.stem().string()).toLower() + '.';
    const auto refuse = [&](const std::string& reason) {
        throw MapError("cannot open table " + table.string() + ": " + reason);
    };
    CPLStringList siblings;
    std::error_code error;
    std::filesystem::directory_iterator entries(table.parent_path(), error);
    // An error while listing ends the iteration and is reported below.
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path name = entries->path().filename();
        if (name != table.filename() && !QString::fromStdString(name.string()).toLower().startsWith(prefix)) {
            continue;
        }
        std::error_code statusError;
        const auto status = entries->status(statusError); // follows a link to what it names
        if (std::filesystem::is_directory(status) || !std::filesystem::exists(status)) {
            continue;
        }
        if (!std::filesystem::is_regular_file(status)) {
            refuse(entries->path().string() + " is not a regular file");
        }
        siblings.AddString(name.string().c_str());
    }
    if (error) {
        refuse("its folder cannot be listed");
    }
    return siblings;
}

std::string readGeoSetText(const std::filesystem::path& path) {
    platform::vcl::FileReadFailure failure{};
    std::optional<std::string> text = platform::vcl::readRegularFile(path, kMaxGeoSetBytes, &failure);
    switch (failure) {
    case platform::vcl::FileReadFailure::None:
        return std::move(*text);
    case platform::vcl::FileReadFailure::Missing:
        throw MapError("the file does not exist");
    case platform::vcl::FileReadFailure::NotRegular:
        throw MapError("not a GeoSet: not a regular file");
    case platform::vcl::FileReadFailure::TooLarge:
        throw MapError("not a GeoSet: the file is too large");
    case platform::vcl::FileReadFailure::Unreadable:
        break;
    }
    throw MapError("the file cannot be read");
}

} // namespace

LoadedMap loadGeoSet(const std::filesystem::path& path) {
    registerGdal();
    // GDAL's messages stay off the console; the last one becomes the reason of a failure.
    const CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    CPLErrorReset();
    try {
        const GeoSetDocument document = parseGeoSet(readGeoSetText(path));
        LoadedMap map;
        map.title = document.name;
        map.metresPerZoomUnit = *metresPerUnit(document.mapUnit.value_or(0));
        if (document.zoom) {
            map.zoom = document.zoom;
        }
        if (document.centerX && document.centerY) {
            map.center = PointD{*document.centerX, *document.centerY};
        }

        std::unique_ptr<OGRSpatialReference> display;
        if (!document.projection.empty()) {
            display = srsOfProjection(document.projection);
        }
        std::error_code noFolder;
        std::filesystem::path folder = std::filesystem::absolute(path, noFolder).parent_path();
        if (noFolder) {
            folder = path.parent_path();
        }
        for (const auto& table : document.tables) {
            const std::filesystem::path tablePath = resolveTable(folder, table.file);
            requireRegularTable(tablePath, tablePath.string().ends_with(table.file)
                                               ? std::string()
                                               : " (named " + table.file + " in the GeoSet)");
            const CPLStringList siblings = tableSiblings(tablePath);
            std::unique_ptr<OGRSpatialReference> first;
            const bool firstLayer = map.layers.empty();
            auto data = readTable(tablePath, siblings, display.get(), firstLayer ? &first : nullptr);
            if (firstLayer && !display && first) {
                display = std::move(first);
            }
            data->name = table.description && !table.description->empty() ? *table.description
                                                                          : tablePath.stem().string();
            data->display = displayOf(table);
            map.layers.push_back({std::move(data), table.visible.value_or(true)});
        }

        BoundsD bounds;
        for (const auto& layer : map.layers) {
            bounds.add(layer.data->bounds);
        }
        if (display && display->IsGeographic()) {
            // One degree of longitude at the middle latitude of the map, fixed for this GeoSet so
            // that the measure of the map depends on the zoom alone.
            const double latitude =
                bounds.empty() ? (map.center ? map.center->y : 0) : (bounds.yMin + bounds.yMax) / 2;
            const double cosine =
                std::max(std::cos(std::clamp(latitude, -89.0, 89.0) * std::numbers::pi / 180), 0.01);
            const double metresPerDegree = display->GetSemiMajor() * std::numbers::pi / 180 * cosine;
            map.mapUnitsPerMetre = 1 / metresPerDegree;
        } else if (display) {
            const double metres = display->GetLinearUnits();
            map.mapUnitsPerMetre = metres > 0 ? 1 / metres : 1;
        }
        return map;
    } catch (const MapError& error) {
        throw MapError("Cannot load GeoSet " + path.string() + ": " + error.what());
    } catch (const std::bad_alloc&) {
        throw MapError("Cannot load GeoSet " + path.string() + ": not enough memory");
    }
}

} // namespace platform::mapcontrol::detail

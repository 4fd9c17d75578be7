/*
 * Builds test fixtures on disk: vector tables written through GDAL, and MapInfo geoset (.gst)
 * files that list them. writeMapInfoTable picks the GDAL driver from the file extension, writes
 * fields and features, and for MapInfo tables patches the written header and .DAT afterwards to
 * declare Logical columns. geoSetText renders a FixtureGeoSet as CRLF key/value metadata in
 * CP1251, and writeGeoSet writes every table first and then the .gst. demoTown and
 * addRandomStreets generate deterministic content to feed these writers.
 */
#include "testing/GeoSetBuilder.h"

#include "platform/vcl/Cp1251.h"
#include "testing/NumberText.h"

#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

// Lowercases ASCII letters only, so "Roads.TAB" gives ".tab"; the dot is kept.
std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// General format with precision 17, enough for any double to read back as the same value in WKT
// and bounds text.
std::string number(double value) {
    return numberText(value, std::chars_format::general, 17);
}

// SmallInt and Logical both map to OFTInteger and are told apart by the subtype set in
// writeMapInfoTable; Decimal differs from Float only by its width and precision. The final return
// covers values outside the enum.
OGRFieldType fieldType(FieldKind kind) {
    switch (kind) {
    case FieldKind::Char:
        return OFTString;
    case FieldKind::Integer:
    case FieldKind::SmallInt:
    case FieldKind::Logical:
        return OFTInteger;
    case FieldKind::Float:
    case FieldKind::Decimal:
        return OFTReal;
    case FieldKind::Date:
        return OFTDate;
    case FieldKind::DateTime:
        return OFTDateTime;
    }
    return OFTString;
}

// A bool goes in as the letter "T" or "F" when the field was created as text, which is how MapInfo
// Logical columns are written before patching. A date passes its seconds as a float and time-zone
// flag 0, meaning unknown.
void setValue(OGRFeature& feature, int index, const FixtureValue& value, bool cp1251Bytes) {
    if (std::holds_alternative<std::monostate>(value)) {
        feature.SetFieldNull(index);
    } else if (const auto* s = std::get_if<std::string>(&value)) {
        feature.SetField(index, cp1251Bytes ? platform::vcl::utf8ToCp1251(*s).c_str() : s->c_str());
    } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
        feature.SetField(index, static_cast<GIntBig>(*i));
    } else if (const auto* d = std::get_if<double>(&value)) {
        feature.SetField(index, *d);
    } else if (const auto* b = std::get_if<bool>(&value)) {
        if (feature.GetFieldDefnRef(index)->GetType() == OFTString) {
            feature.SetField(index, *b ? "T" : "F");
        } else {
            feature.SetField(index, *b ? 1 : 0);
        }
    } else if (const auto* t = std::get_if<FixtureDate>(&value)) {
        feature.SetField(index, t->year, t->month, t->day, t->hour, t->minute, static_cast<float>(t->second),
                         0);
    }
}

std::string readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Throws when the file could not be opened or read.
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return bytes.str();
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    // Truncates, so a shorter patched file leaves no old bytes at the end.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// GDAL writes no MapInfo Logical column. Such a column is written as Char(1) holding "T" or "F",
// and then declared Logical in the table's header: in the "Columns" section of a MIF (its MID
// keeps the letters), or in the "Fields" section of a TAB, whose .DAT field then becomes a logical
// one holding a byte 1 or 0.
void declareLogicalColumns(const std::filesystem::path& path, const std::vector<bool>& logical) {
    // Decides case-insensitively whether to patch a MIF header or a TAB header plus its .DAT.
    const bool mif = lowerExtension(path) == ".mif";
    const std::string header = readBytes(path);
    std::vector<std::string> lines;
    // Splits on '\n' only, so a '\r' stays at the end of its line, and the `<=` makes a trailing
    // newline yield a final empty line: "a\nb\n" gives "a", "b", "" and joins back byte for byte.
    for (std::size_t at = 0; at <= header.size();) {
        const std::size_t end = std::min(header.find('\n', at), header.size());
        lines.push_back(header.substr(at, end - at));
        at = end + 1;
    }
    // The trailing space makes the keyword match "Columns 3" but not a longer word starting with
    // it.
    const std::string keyword = mif ? "columns " : "fields ";
    const auto section = std::find_if(lines.begin(), lines.end(), [&keyword](const std::string& line) {
        std::string lower = line.substr(std::min(line.find_first_not_of(" \t"), line.size()));
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return lower.rfind(keyword, 0) == 0;
    });
    // Needs one line per field after the section line; this also throws when no section was found,
    // since then the difference is 0.
    if (lines.end() - section <= static_cast<std::ptrdiff_t>(logical.size())) {
        throw std::runtime_error("no field list in " + path.string());
    }
    for (std::size_t f = 0; f < logical.size(); ++f) {
        // Assumes the field lines follow the section line in the same order as `logical`.
        std::string& line = *(section + 1 + static_cast<std::ptrdiff_t>(f));
        if (logical[f]) {
            // Keeps the indent and the name and replaces everything after the first blank, so "
            // flag Char(1) ;" becomes "  flag Logical ;"; a trailing '\r' is put back for CRLF
            // headers.
            const std::size_t nameEnd = line.find_first_of(" \t", line.find_first_not_of(" \t"));
            line = line.substr(0, nameEnd) + (mif ? " Logical" : " Logical ;") +
                   (line.ends_with('\r') ? "\r" : "");
        }
    }
    std::string patched;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        patched += (l == 0 ? "" : "\n") + lines[l];
    }
    writeBytes(path, patched);
    if (mif) {
        return;
    }

    std::filesystem::path datPath = path;
    // Only an exact ".TAB" gives ".DAT"; every other spelling looks for ".dat".
    datPath.replace_extension(path.extension() == ".TAB" ? ".DAT" : ".dat");
    std::string dat = readBytes(datPath);
    // Reads a little-endian 16-bit value; at() throws on a file too short for the header.
    const auto u16 = [&dat](std::size_t offset) {
        return static_cast<std::size_t>(static_cast<unsigned char>(dat.at(offset))) |
               static_cast<std::size_t>(static_cast<unsigned char>(dat.at(offset + 1))) << 8;
    };
    // dBASE header layout: 32-bit record count at offset 4, header length at 8, record length at
    // 10.
    const std::size_t records = u16(4) | u16(6) << 16, headerLength = u16(8), recordLength = u16(10);
    std::size_t fieldOffset = 1; // after the deletion flag
    for (std::size_t f = 0; f < logical.size(); ++f) {
        // Field descriptors are 32 bytes each starting at offset 32, with the type letter at byte
        // 11 and the field length at byte 16.
        char& type = dat.at(32 + 32 * f + 11);
        const auto length = static_cast<std::size_t>(static_cast<unsigned char>(dat.at(32 + 32 * f + 16)));
        if (logical[f]) {
            type = 'L';
            for (std::size_t r = 0; r < records; ++r) {
                // The field is one byte wide, so only that byte changes: 'T' becomes 1, anything
                // else 0.
                char& value = dat.at(headerLength + r * recordLength + fieldOffset);
                value = value == 'T' ? 1 : 0;
            }
        }
        // Advances past every field, logical or not, so later fields are found at the right
        // offset.
        fieldOffset += length;
    }
    writeBytes(datPath, dat);
}

void ensureGdal() {
    // A function-local static runs GDALAllRegister once, even when several threads call in.
    static const bool registered = [] {
        GDALAllRegister();
        return true;
    }();
    (void)registered;
}

} // namespace

FixtureTable fixtureTable(std::string file, std::string description, std::vector<FixtureField> fields,
                          std::string srs) {
    FixtureTable table;
    table.file = std::move(file);
    table.description = std::move(description);
    table.fields = std::move(fields);
    table.srs = std::move(srs);
    return table;
}

std::filesystem::path writeMapInfoTable(const std::filesystem::path& folder, const FixtureTable& table) {
    ensureGdal();
    const std::filesystem::path path = folder / table.file;
    std::filesystem::create_directories(path.parent_path());
    const std::string ext = lowerExtension(path);

    const char* driverName = "MapInfo File";
    if (ext == ".gpkg") {
        driverName = "GPKG";
    } else if (ext == ".geojson" || ext == ".json") {
        driverName = "GeoJSON";
    } else if (ext == ".shp") {
        driverName = "ESRI Shapefile";
    }
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(driverName);
    if (driver == nullptr) {
        throw std::runtime_error(std::string("GDAL has no driver ") + driverName);
    }
    // Clears a file left by an earlier run so Create starts from nothing; a missing file is not an
    // error.
    std::filesystem::remove(path);

    CPLStringList datasetOptions;
    CPLStringList layerOptions;
    const bool mapInfo = std::string(driverName) == "MapInfo File";
    // Raw CP1251 only when the table names no encoding and asks for neutral bytes: names, string
    // values and styles are then converted here rather than by GDAL.
    const bool rawCp1251 = mapInfo && table.encoding.empty() && table.neutralCp1251Bytes;
    if (mapInfo) {
        datasetOptions.SetNameValue("FORMAT", ext == ".mif" ? "MIF" : "TAB");
        if (ext != ".mif") {
            datasetOptions.SetNameValue("SPATIAL_INDEX_MODE", table.optimizedIndex ? "OPTIMIZED" : "QUICK");
        }
        // ENCODING is passed even when empty.
        layerOptions.SetNameValue("ENCODING", table.encoding.c_str());
    }

    OGRSpatialReference srs;
    // Keeps x as longitude in WKT and bounds, whatever axis order the SRS defines.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    const bool hasSrs = !table.srs.empty();
    if (hasSrs && srs.SetFromUserInput(table.srs.c_str()) != OGRERR_NONE) {
        throw std::runtime_error("unknown coordinate system " + table.srs);
    }

    // One slot per feature, null when its WKT is empty, so index i still matches table.features;
    // the envelope of all geometries drives BOUNDS below.
    std::vector<std::unique_ptr<OGRGeometry>> geometries;
    OGREnvelope all;
    for (const auto& feature : table.features) {
        OGRGeometry* geometry = nullptr;
        if (!feature.wkt.empty()) {
            if (OGRGeometryFactory::createFromWkt(feature.wkt.c_str(), nullptr, &geometry) != OGRERR_NONE) {
                throw std::runtime_error("bad WKT " + feature.wkt);
            }
            OGREnvelope e;
            geometry->getEnvelope(&e);
            all.Merge(e);
        }
        geometries.emplace_back(geometry);
    }
    // A MapInfo table stores integer coordinates scaled to its bounds: tight bounds keep the
    // fixture's coordinates exact to well below a pixel.
    if (mapInfo && all.IsInit() && (!hasSrs || !srs.IsGeographic())) {
        // The margin is the larger extent or at least 10000 units: features spanning 0..500 by
        // 0..200 give bounds -10000,-10000,10500,10200. Geographic SRSs keep the driver's default
        // bounds.
        const double margin = std::max({all.MaxX - all.MinX, all.MaxY - all.MinY, 10000.0});
        layerOptions.SetNameValue("BOUNDS",
                                  (number(all.MinX - margin) + "," + number(all.MinY - margin) + "," +
                                   number(all.MaxX + margin) + "," + number(all.MaxY + margin))
                                      .c_str());
    }

    // A zero-sized raster of unknown type asks for a vector-only dataset.
    GDALDatasetUniquePtr dataset(
        driver->Create(path.string().c_str(), 0, 0, 0, GDT_Unknown, datasetOptions.List()));
    if (!dataset) {
        throw std::runtime_error("cannot create " + path.string() + ": " + CPLGetLastErrorMsg());
    }
    // The layer takes the file stem as its name and an unknown geometry type so points, lines and
    // polygons can share it.
    OGRLayer* layer = dataset->CreateLayer(path.stem().string().c_str(), hasSrs ? &srs : nullptr, wkbUnknown,
                                           layerOptions.List());
    if (layer == nullptr) {
        throw std::runtime_error("cannot create layer in " + path.string() + ": " + CPLGetLastErrorMsg());
    }
    for (const auto& field : table.fields) {
        const std::string name = rawCp1251 ? platform::vcl::utf8ToCp1251(field.name) : field.name;
        // MapInfo gets a one-character text column patched to Logical later; other formats get an
        // integer with the boolean subtype.
        const bool logicalLetter = mapInfo && field.kind == FieldKind::Logical;
        OGRFieldDefn definition(name.c_str(), logicalLetter ? OFTString : fieldType(field.kind));
        if (field.kind == FieldKind::SmallInt) {
            definition.SetSubType(OFSTInt16);
        } else if (logicalLetter) {
            definition.SetWidth(1);
        } else if (field.kind == FieldKind::Logical) {
            definition.SetSubType(OFSTBoolean);
        }
        if (field.kind == FieldKind::Char) {
            definition.SetWidth(field.width);
        } else if (field.kind == FieldKind::Decimal) {
            definition.SetWidth(field.width);
            definition.SetPrecision(field.precision);
        }
        if (layer->CreateField(&definition) != OGRERR_NONE) {
            throw std::runtime_error("cannot create field " + field.name + ": " + CPLGetLastErrorMsg());
        }
    }
    for (std::size_t i = 0; i < table.features.size(); ++i) {
        const auto& source = table.features[i];
        OGRFeature feature(layer->GetLayerDefn());
        // Values beyond the field count are ignored and missing trailing values stay unset.
        for (std::size_t f = 0; f < table.fields.size() && f < source.values.size(); ++f) {
            setValue(feature, static_cast<int>(f), source.values[f], rawCp1251);
        }
        if (geometries[i]) {
            // SetGeometryDirectly takes ownership, so the pointer is released from the vector.
            feature.SetGeometryDirectly(geometries[i].release());
        }
        if (!source.style.empty()) {
            feature.SetStyleString(rawCp1251 ? platform::vcl::utf8ToCp1251(source.style).c_str()
                                             : source.style.c_str());
        }
        if (layer->CreateFeature(&feature) != OGRERR_NONE) {
            throw std::runtime_error("cannot write feature " + std::to_string(i + 1) + " of " +
                                     path.string() + ": " + CPLGetLastErrorMsg());
        }
    }
    // Closing the dataset flushes the files, which must be complete before declareLogicalColumns
    // rewrites them.
    dataset.reset();
    std::vector<bool> logical;
    for (const auto& field : table.fields) {
        logical.push_back(field.kind == FieldKind::Logical);
    }
    if (mapInfo && std::find(logical.begin(), logical.end(), true) != logical.end()) {
        declareLogicalColumns(path, logical);
    }
    return path;
}

// Each table is numbered from 1 and opened by its bare key with an empty value, so prefix
// "\TABLE\1\" first writes "\TABLE\1"; the whole text is converted to CP1251 at the end.
std::string geoSetText(const FixtureGeoSet& geoset) {
    std::ostringstream out;
    const auto line = [&out](const std::string& key, const std::string& value) {
        out << '"' << key << "\" = \"" << value << "\"\r\n";
    };
    out << "!GEOSET\r\n!VERSION 100\r\nbegin_metadata\r\n";
    line("\\GEOSET", "");
    line("\\GEOSET\\NAME", geoset.name);
    // Optional geoset keys are written only when set.
    if (geoset.center) {
        line("\\GEOSET\\CENTER", number(geoset.center->first) + "," + number(geoset.center->second));
    }
    if (geoset.zoom) {
        line("\\GEOSET\\ZOOMLEVEL", number(*geoset.zoom));
    }
    if (geoset.mapUnit) {
        line("\\GEOSET\\MAPUNIT", std::to_string(*geoset.mapUnit));
    }
    if (!geoset.projection.empty()) {
        line("\\GEOSET\\PROJECTION", geoset.projection);
    }
    for (std::size_t i = 0; i < geoset.tables.size(); ++i) {
        const auto& table = geoset.tables[i];
        const std::string prefix = "\\TABLE\\" + std::to_string(i + 1) + "\\";
        line(prefix.substr(0, prefix.size() - 1), "");
        line(prefix + "FILE", table.file);
        if (!table.description.empty()) {
            line(prefix + "DESCRIPTION", table.description);
        }
        if (table.visible) {
            line(prefix + "ISVISIBLE", *table.visible ? "TRUE" : "FALSE");
        }
        // Table keys are appended under the table's prefix, for example "\TABLE\2\AUTOLABEL".
        for (const auto& [key, value] : table.keys) {
            line(prefix + key, value);
        }
    }
    // Extra keys go out as given, after all tables.
    for (const auto& [key, value] : geoset.extraKeys) {
        line(key, value);
    }
    out << "end_metadata\r\n";
    return platform::vcl::utf8ToCp1251(out.str());
}

std::filesystem::path writeGeoSet(const std::filesystem::path& folder, const std::string& gstName,
                                  const FixtureGeoSet& geoset) {
    // Tables are written before the .gst that names them.
    std::filesystem::create_directories(folder);
    for (const auto& table : geoset.tables) {
        writeMapInfoTable(folder, table);
    }
    const std::filesystem::path path = folder / gstName;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << geoSetText(geoset);
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
    return path;
}

namespace {

// A closed axis-aligned rectangle of five points, first repeated last; callers prepend "POLYGON ".
std::string ring(double x0, double y0, double x1, double y1) {
    return "((" + number(x0) + " " + number(y0) + "," + number(x1) + " " + number(y0) + "," + number(x1) +
           " " + number(y1) + "," + number(x0) + " " + number(y1) + "," + number(x0) + " " + number(y0) +
           "))";
}

std::string segment(double x0, double y0, double x1, double y1) {
    return "LINESTRING (" + number(x0) + " " + number(y0) + "," + number(x1) + " " + number(y1) + ")";
}

} // namespace

FixtureGeoSet demoTown() {
    // A town of 6 x 4 blocks, each block 0.002 degrees square, around 37.60 E 55.75 N.
    const double x0 = 37.594, y0 = 55.746, block = 0.002, street = 0.0002;
    // 6 columns and 4 rows need 7 north-south avenues and 5 east-west streets, matching the sizes
    // of the two name arrays.
    const int columns = 6, rows = 4;
    const char* avenues[] = {"ул. Ленина",   "ул. Садовая", "ул. Пушкина", "ул. Мира",
                             "ул. Гагарина", "ул. Лесная",  "ул. Школьная"};
    const char* streets[] = {"Речная ул.", "Центральная ул.", "Полевая ул.", "Новая ул.", "Заводская ул."};

    FixtureTable labels;
    labels.file = "labels.tab";
    labels.description = "Подписи";
    labels.fields = {{"text", FieldKind::Char, 40}};

    FixtureTable houses;
    houses.file = "houses.tab";
    houses.description = "Дома";
    houses.fields = {{"street", FieldKind::Char, 40},     {"number", FieldKind::Char, 10},
                     {"part", FieldKind::Char, 10},       {"floors", FieldKind::SmallInt},
                     {"area", FieldKind::Decimal, 10, 1}, {"built", FieldKind::Date}};
    houses.keys = {{"AUTOLABEL", "TRUE"},      {"LABEL\\FIELD", "number"},
                   {"LABEL\\FONT\\SIZE", "7"}, {"LABEL\\ZOOM\\ENABLED", "TRUE"},
                   {"LABEL\\ZOOM\\MIN", "0"},  {"LABEL\\ZOOM\\MAX", "2"}};

    FixtureTable roads;
    roads.file = "streets.tab";
    roads.description = "Улицы";
    roads.fields = {{"name", FieldKind::Char, 40}, {"lanes", FieldKind::Integer}};
    // Street names lie on their street, outlined in white so that the line does not cross them;
    // from 2 km up they would cover the blocks and are left out.
    roads.keys = {{"AUTOLABEL", "TRUE"},
                  {"LABEL\\FIELD", "name"},
                  {"LABEL\\FONT\\SIZE", "8"},
                  {"LABEL\\FONT\\BACKCOLOR", "16777215"},
                  {"LABEL\\ZOOM\\ENABLED", "TRUE"},
                  {"LABEL\\ZOOM\\MIN", "0"},
                  {"LABEL\\ZOOM\\MAX", "2"}};

    FixtureTable river;
    river.file = "river.tab";
    river.description = "Река";
    river.fields = {{"name", FieldKind::Char, 40}};

    const std::string streetStyle = "PEN(c:#808080,w:5px)";
    // Each avenue runs the full town height with 2 lanes.
    for (int c = 0; c <= columns; ++c) {
        const double x = x0 + c * block;
        roads.features.push_back(
            {segment(x, y0, x, y0 + rows * block), streetStyle, {std::string(avenues[c]), std::int64_t{2}}});
    }
    // Street r == 2 has 4 lanes, the others 2.
    for (int r = 0; r <= rows; ++r) {
        const double y = y0 + r * block;
        roads.features.push_back({segment(x0, y, x0 + columns * block, y),
                                  streetStyle,
                                  {std::string(streets[r]), std::int64_t{r == 2 ? 4 : 2}}});
    }

    // Block (2, 2) is the central square: no houses, its name in the middle.
    const int squareColumn = 2, squareRow = 2;
    // The running house count varies the attributes from house to house.
    int house = 0;
    for (int c = 0; c < columns; ++c) {
        for (int r = 0; r < rows; ++r) {
            if (c == squareColumn && r == squareRow) {
                continue;
            }
            const double bx = x0 + c * block + street, by = y0 + r * block + street;
            // Four houses in a 2 x 2 grid per block: size = (0.002 - 0.0004) / 2 - 0.0001 =
            // 0.0007, and two houses plus a 0.0002 gap fill the 0.0016 inside the street insets.
            const double size = (block - 2 * street) / 2 - street / 2;
            for (int k = 0; k < 4; ++k) {
                // k % 2 picks the column inside the block, k / 2 the row.
                const double hx = bx + (k % 2) * (size + street), hy = by + (k / 2) * (size + street);
                ++house;
                FixtureFeature f;
                f.wkt = "POLYGON " + ring(hx, hy, hx + size, hy + size);
                f.style = k == 3 ? "BRUSH(fc:#e8c8a0);PEN(c:#806040)" : "BRUSH(fc:#f0d8b8);PEN(c:#806040)";
                // Number 2r + k/2 + 1, so r = 1, k = 3 gives "4"; only k == 3 gets a part "к1" to
                // "к3". Floors run 1 to 9, area 40 to 240 in steps of 12.5, and dates 1950 to
                // 2019, month 1 to 12, day 1 to 28.
                f.values = {std::string(avenues[c]),
                            std::to_string(2 * r + k / 2 + 1),
                            k == 3 ? FixtureValue(std::string("к") + std::to_string(1 + house % 3))
                                   : FixtureValue{},
                            std::int64_t{1 + house % 9},
                            40.0 + house % 17 * 12.5,
                            FixtureDate{1950 + house % 70, 1 + house % 12, 1 + house % 28}};
                houses.features.push_back(std::move(f));
            }
        }
    }

    // The river lies 0.0025 south of the town and reaches 0.003 beyond it on both sides.
    const double riverY = y0 - 0.0025;
    river.features.push_back(
        {"POLYGON ((" + number(x0 - 0.003) + " " + number(riverY) + "," + number(x0 + 0.004) + " " +
             number(riverY + 0.0006) + "," + number(x0 + 0.008) + " " + number(riverY - 0.0004) + "," +
             number(x0 + columns * block + 0.003) + " " + number(riverY + 0.0003) + "," +
             number(x0 + columns * block + 0.003) + " " + number(riverY - 0.0009) + "," + number(x0 + 0.008) +
             " " + number(riverY - 0.0016) + "," + number(x0 + 0.004) + " " + number(riverY - 0.0005) + "," +
             number(x0 - 0.003) + " " + number(riverY - 0.0008) + "," + number(x0 - 0.003) + " " +
             number(riverY) + "))",
         "BRUSH(fc:#a0c8f0);PEN(c:#4080c0,w:1px)",
         {std::string("р. Быстрая")}});

    // Heights in degrees; `anchor` places the point on the text (1 bottom left, 2 bottom centre:
    // a MapInfo text keeps its anchor on the bottom line).
    const auto text = [&labels](double x, double y, const std::string& t, const std::string& colour,
                                const std::string& height, int anchor) {
        // Each label is a point feature whose LABEL style carries text, height in ground units
        // ("g"), colour and anchor; its text is also stored in the "text" field.
        labels.features.push_back({"POINT (" + number(x) + " " + number(y) + ")",
                                   "LABEL(t:\"" + t + "\",s:" + height + "g,c:" + colour +
                                       ",p:" + std::to_string(anchor) + ",f:\"DejaVu Sans\")",
                                   {t}});
    };
    text(x0 + 0.004, riverY - 0.0004, "р. Быстрая", "#1050a0", "0.0004", 1);
    // Centre of the square's block; the two words sit just above and below it.
    const double squareX = x0 + (squareColumn + 0.5) * block, squareY = y0 + (squareRow + 0.5) * block;
    text(squareX, squareY + 0.00003, "Центральная", "#000000", "0.0002", 2);
    text(squareX, squareY - 0.00023, "площадь", "#000000", "0.0002", 2);
    text(x0 + 0.0002, y0 + rows * block + 0.0006, "г. Новоградск", "#800000", "0.0004", 1);

    FixtureGeoSet geoset;
    geoset.name = "Новоградск";
    geoset.mapUnit = 1;
    // The view centre lies 0.001 south of the town's middle, toward the river.
    geoset.center = std::make_pair(x0 + columns * block / 2, y0 + rows * block / 2 - 0.001);
    geoset.zoom = 1.2;
    geoset.tables = {labels, houses, roads, river};
    return geoset;
}

// Deterministic for a given seed. When polygonEvery is not 0, every polygonEvery-th feature
// counted from 1 is a rectangle with sides 10 to 40; polygonEvery 5 makes i = 4, 9, ... polygons.
// The others are four-vertex lines that wander by up to 60 units per step and may leave the area.
// Names cycle through four, and the index is stored as the second value.
void addRandomStreets(FixtureTable& table, std::size_t count, FixtureArea area, unsigned seed,
                      std::size_t polygonEvery) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> ux(area.xMin, area.xMax);
    std::uniform_real_distribution<double> uy(area.yMin, area.yMax);
    std::uniform_real_distribution<double> step(-60.0, 60.0);
    std::uniform_real_distribution<double> side(10.0, 40.0);
    const char* names[] = {"ул. Ленина", "Речная ул.", "пр. Мира", "Садовая ул."};
    for (std::size_t i = 0; i < count; ++i) {
        const double x = ux(random), y = uy(random);
        FixtureFeature feature;
        if (polygonEvery != 0 && i % polygonEvery == polygonEvery - 1) {
            const double w = side(random), h = side(random);
            feature.wkt = "POLYGON " + ring(x, y, x + w, y + h);
            feature.style = "BRUSH(fc:#f0d8b8);PEN(c:#806040)";
        } else {
            std::string wkt = "LINESTRING (" + number(x) + " " + number(y);
            double px = x, py = y;
            for (int v = 0; v < 3; ++v) {
                px += step(random);
                py += step(random);
                wkt += "," + number(px) + " " + number(py);
            }
            feature.wkt = wkt + ")";
            feature.style = "PEN(c:#808080,w:3px)";
        }
        feature.values = {std::string(names[i % 4]), static_cast<std::int64_t>(i)};
        table.features.push_back(std::move(feature));
    }
}

} // namespace testing_support

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// Writes synthetic GeoSets with MapInfo tables through GDAL, for the tests of the map control,
// the tile generator and the address exporter, and for the demo map.
namespace testing_support {

enum class FieldKind { Char, Integer, SmallInt, Float, Decimal, Date, DateTime, Logical };

struct FixtureField {
    std::string name; // UTF-8; Cyrillic names are written in the table's charset
    FieldKind kind = FieldKind::Char;
    int width = 32;    // Char and Decimal
    int precision = 0; // Decimal
};

struct FixtureDate {
    int year = 2000, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0; // DateTime fields only
};

// One field value; monostate writes a null.
using FixtureValue = std::variant<std::monostate, std::string, std::int64_t, double, bool, FixtureDate>;

struct FixtureFeature {
    // Geometry as WKT in the table's coordinates: "POINT (x y)", "LINESTRING (...)",
    // "POLYGON ((...))", multi forms too; empty for a record without geometry.
    std::string wkt;
    // OGR feature style: "PEN(c:#ff0000,w:2px)", "BRUSH(fc:#00ff00)",
    // "SYMBOL(id:\"ogr-sym-3\",c:#0000ff,s:8pt)". A point with a LABEL(t:"text",s:...g,c:...) style is
    // written as a text object.
    std::string style;
    std::vector<FixtureValue> values; // one per field, in field order; missing ones are null
};

struct FixtureTable {
    std::string file;        // relative to the GeoSet's folder, e.g. "roads.tab"; ".mif" for MIF
    std::string description; // the layer name key; empty: no key (the layer takes the file stem)
    std::vector<FixtureField> fields;
    std::vector<FixtureFeature> features;
    // Coordinate system as GDAL takes it ("EPSG:4326", "EPSG:32637"); empty: a non-earth table.
    std::string srs = "EPSG:4326";
    // Charset of the text in the table: "CP1251" or "" for neutral (text stored as the UTF-8 bytes).
    std::string encoding = "CP1251";
    // A neutral table whose text is stored as code page 1251 bytes, as old tables often are.
    bool neutralCp1251Bytes = false;
    // MapInfo spatial index mode: false writes the default quick index, true an optimised one.
    bool optimizedIndex = false;
    std::optional<bool> visible; // \TABLE\N\ISVISIBLE; absent when not set
    // Further keys of this table: pairs of the path after "\TABLE\N\" and the value, e.g.
    // {"ZOOM\\MIN", "0"}, {"AUTOLABEL", "TRUE"}, {"LABEL\\FIELD", "name"}.
    std::vector<std::pair<std::string, std::string>> keys;
};

struct FixtureGeoSet {
    std::string name = "Test map";                   // \GEOSET\NAME, UTF-8 (written in code page 1251)
    std::optional<std::pair<double, double>> center; // \GEOSET\CENTER
    std::optional<double> zoom;                      // \GEOSET\ZOOMLEVEL
    std::optional<int> mapUnit;                      // \GEOSET\MAPUNIT
    std::string projection;                          // \GEOSET\PROJECTION when not empty
    std::vector<FixtureTable> tables;                // tables[0] is table 1, the top layer
    std::vector<std::pair<std::string, std::string>> extraKeys; // full key path and value
};

// A table with its file, layer name, fields and coordinate system set, the rest as defaults.
FixtureTable fixtureTable(std::string file, std::string description, std::vector<FixtureField> fields,
                          std::string srs = "EPSG:4326");

// Writes one MapInfo table (TAB, or MIF by the file's extension) into folder; returns its path.
std::filesystem::path writeMapInfoTable(const std::filesystem::path& folder, const FixtureTable& table);

// Writes every table and the GeoSet text file folder/gstName; returns the GeoSet's path.
std::filesystem::path writeGeoSet(const std::filesystem::path& folder, const std::string& gstName,
                                  const FixtureGeoSet& geoset);

// Only the GeoSet text (code page 1251, CR LF), for tests of the file format itself.
std::string geoSetText(const FixtureGeoSet& geoset);

// A small town in degrees near 55.75 N 37.6 E: layer 1 "Подписи" (text objects), 2 "Дома"
// (buildings: polygons with street and house number, Cyrillic text, nulls), 3 "Улицы" (lines with
// names, auto-labelled), 4 "Река" (a polygon). Used by the demo and by tests that need a real map.
FixtureGeoSet demoTown();

struct FixtureArea {
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
};

// Appends `count` random short street lines (3 segments of up to 60 units each way, grey pen),
// every `polygonEvery`-th a small building polygon instead (0: none), spread uniformly over the
// area in random order. Fields: a Char "name" and an Integer "id" (add them to the table's fields).
void addRandomStreets(FixtureTable& table, std::size_t count, FixtureArea area, unsigned seed,
                      std::size_t polygonEvery = 40);

} // namespace testing_support

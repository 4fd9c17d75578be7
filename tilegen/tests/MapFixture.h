#pragma once

// Small maps for the converter's tests and benchmark: GeoSets written through GDAL and loaded
// into a map control without a window.

#include "platform/mapcontrol/MapCore.h"
#include "testing/GeoSetBuilder.h"
#include "testing/NumberText.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tilegen_testing {

struct Rect {
    double xMin, yMin, xMax, yMax;
};

inline std::string polygonWkt(const Rect& r) {
    const auto point = [](double x, double y) {
        return testing_support::fixedText(x, 10) + " " + testing_support::fixedText(y, 10);
    };
    return "POLYGON ((" + point(r.xMin, r.yMin) + ", " + point(r.xMin, r.yMax) + ", " +
           point(r.xMax, r.yMax) + ", " + point(r.xMax, r.yMin) + ", " + point(r.xMin, r.yMin) + "))";
}

// A GeoSet of one layer of features given as WKT, each filled green, in degrees.
inline std::filesystem::path writeGeoSet(const std::filesystem::path& folder,
                                         const std::vector<std::string>& wkts,
                                         const std::string& srs = "EPSG:4326") {
    testing_support::FixtureTable table;
    table.file = "area.tab";
    table.description = "Область";
    table.srs = srs;
    table.fields = {{"name", testing_support::FieldKind::Char, 16, 0}};
    for (const auto& wkt : wkts) {
        table.features.push_back({wkt, "PEN(c:#00ff00,w:1px);BRUSH(fc:#00ff00)", {std::string("a")}});
    }
    testing_support::FixtureGeoSet geoset;
    geoset.name = "Тест";
    geoset.tables = {table};
    std::filesystem::create_directories(folder);
    return testing_support::writeGeoSet(folder, "test.gst", geoset);
}

// Zoom at which the map's x range from xMin to xMax measures `pixels` screen pixels.
inline double zoomForWidth(const platform::mapcontrol::MapCore& map, double xMin, double xMax,
                           double pixels) {
    float ax = 0, ay = 0, bx = 0, by = 0;
    double y = map.CenterY();
    map.ConvertCoord(&ax, &ay, &xMin, &y, platform::mapcontrol::kMapToScreen);
    map.ConvertCoord(&bx, &by, &xMax, &y, platform::mapcontrol::kMapToScreen);
    return map.Zoom() * (static_cast<double>(bx) - ax) / pixels;
}

} // namespace tilegen_testing

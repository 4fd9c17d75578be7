#pragma once

#include "platform/mapcontrol/MapObjects.h"
#include "platform/mapcontrol/Style.h"

#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace platform::mapcontrol::detail {

enum class GeometryKind : std::uint8_t { None, Point, Line, Polygon, Text };

struct PointD {
    double x = 0;
    double y = 0;
};

struct BoundsD {
    double xMin = std::numeric_limits<double>::infinity();
    double yMin = std::numeric_limits<double>::infinity();
    double xMax = -std::numeric_limits<double>::infinity();
    double yMax = -std::numeric_limits<double>::infinity();
    bool empty() const { return !(xMin <= xMax && yMin <= yMax); }
    void add(double x, double y) {
        xMin = x < xMin ? x : xMin;
        yMin = y < yMin ? y : yMin;
        xMax = x > xMax ? x : xMax;
        yMax = y > yMax ? y : yMax;
    }
    void add(const BoundsD& other) {
        if (!other.empty()) {
            add(other.xMin, other.yMin);
            add(other.xMax, other.yMax);
        }
    }
};

inline constexpr std::uint32_t kNoIndex = std::numeric_limits<std::uint32_t>::max();

// One feature's geometry in display coordinates: parts are ranges of LayerData::points (rings of
// a polygon, lines of a multi-line, points of a multi-point).
struct FeatureRecord {
    GeometryKind kind = GeometryKind::None;
    std::uint32_t firstPart = 0;
    std::uint32_t partCount = 0;
    std::uint32_t style = 0;       // index into LayerData::styles
    std::uint32_t text = kNoIndex; // index into LayerData::texts for a text object
    BoundsD bounds;
};

namespace bg = boost::geometry;
using IndexPoint = bg::model::point<double, 2, bg::cs::cartesian>;
using IndexBox = bg::model::box<IndexPoint>;
using IndexValue = std::pair<IndexBox, std::uint32_t>;
using SpatialIndex = bg::index::rtree<IndexValue, bg::index::rstar<16>>;

// How the GeoSet shows a layer besides the features' own styles.
struct LayerDisplay {
    bool zoomRangeOn = false;
    double zoomMin = 0;
    double zoomMax = 0;
    StyleOverride overrides;
    bool autoLabel = false;
    std::string labelField; // empty: the first field
    LabelFont labelFont;
    bool labelZoomRangeOn = false;
    double labelZoomMin = 0;
    double labelZoomMax = 0;
};

// A layer read into memory once, never changed afterwards, so drawing needs no lock on it.
struct LayerData {
    std::string name;
    std::string sourcePath;
    std::vector<std::string> fieldNames;
    std::vector<FeatureRecord> features;
    std::vector<std::uint32_t> partStarts; // part i spans points [partStarts[i], partStarts[i+1])
    std::vector<PointD> points;
    std::vector<FeatureStyle> styles;
    std::vector<std::string> texts;
    std::vector<Value> values; // features.size() x fieldNames.size(), row by row
    SpatialIndex index;
    BoundsD bounds;
    LayerDisplay display;

    std::size_t fieldCount() const { return fieldNames.size(); }
    const Value& value(std::size_t row, std::size_t field) const {
        return values[row * fieldNames.size() + field];
    }
};

} // namespace platform::mapcontrol::detail

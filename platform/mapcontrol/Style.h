#pragma once

#include <QColor>

#include <optional>
#include <string>
#include <string_view>

namespace platform::mapcontrol::detail {

struct PenStyle {
    bool none = false;
    QColor color{Qt::black};
    double widthPx = 1;
    int dash = 0; // 0 solid, 1 dashed, 2 dotted, 3 dash-dot
    bool operator==(const PenStyle&) const = default;
};

struct BrushStyle {
    bool none = true;
    QColor fore{Qt::white};
    QColor back{Qt::white};
    bool backTransparent = true;
    int hatch = 0; // 0 solid; 2 to 7 the hatches of the OGR brush ids
};

struct SymbolStyle {
    // OGR symbol id: 0 cross, 1 x, 2 circle, 3 filled circle, 4 square, 5 filled square,
    // 6 triangle, 7 filled triangle, 8 star, 9 filled star, 10 vertical bar; -1 nothing.
    int shape = 3;
    QColor color{Qt::black};
    double sizePx = 8;
    double angle = 0;
};

struct LabelFont {
    std::string family = "DejaVu Sans";
    double sizePt = 8;
    QColor color{Qt::black};
    std::optional<QColor> halo; // outline drawn around the text
    bool bold = false;
    bool italic = false;
};

// Text of a text object: its height is in map units when `ground`, else in points.
struct TextStyle {
    std::string text;
    LabelFont font;
    double height = 0;
    bool ground = false;
    double angle = 0; // degrees, counter-clockwise
    // Where the anchor point lies on the text: 1 to 3 bottom left, centre, right; 4 to 6 middle;
    // 7 to 9 top; 10 to 12 on the baseline.
    int anchor = 1;
};

// The drawing style of one feature, from its OGR style string.
struct FeatureStyle {
    std::optional<PenStyle> pen;
    std::optional<BrushStyle> brush;
    std::optional<SymbolStyle> symbol;
    std::optional<TextStyle> text;
};

// A GeoSet's display keys for one layer: each set part replaces the features' own.
struct StyleOverride {
    std::optional<PenStyle> pen;     // border of polygons
    std::optional<PenStyle> linePen; // lines
    std::optional<BrushStyle> brush;
    std::optional<SymbolStyle> symbol;
};

// Parses an OGR feature style string ("PEN(c:#ff0000,w:2px);BRUSH(fc:#00ff00)"). Unknown tools
// and parameters are ignored; a malformed string gives the parts read before the fault.
FeatureStyle parseOgrStyle(std::string_view style);

// The OGR symbol id closest to a MapInfo symbol code (31 to 67).
int symbolShapeOfMapInfoCode(int code);

// A decimal 0x00BBGGRR colour value as a GeoSet stores it.
QColor colorFromBgr(long value);

} // namespace platform::mapcontrol::detail

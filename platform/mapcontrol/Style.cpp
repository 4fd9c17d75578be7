/*
 * Parses OGR style strings into FeatureStyle. splitTools turns the text into named tools with
 * lower-cased parameter keys, and parseOgrStyle sends each PEN, BRUSH, SYMBOL or LABEL tool to its
 * parser; a later tool of the same name replaces an earlier one. Each parser starts from the
 * struct defaults and changes a field only when its parameter parses, so a bad colour or size
 * leaves the default. Sizes go through parseMeasure and toPixels, colours through parseColor.
 * Separately, MapInfo symbol codes and GeoSet BGR values are converted for callers.
 */
#include "platform/mapcontrol/Style.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace platform::mapcontrol::detail {

namespace {

// Pixels of the drawing device: 96 per inch.
constexpr double kPixelsPerPoint = 96.0 / 72.0;
// About 3.78 pixels per millimetre.
constexpr double kPixelsPerMillimetre = 96.0 / 25.4;

// A key repeated inside one tool keeps its last value.
struct Tool {
    std::string name; // upper case
    std::map<std::string, std::string> params;
};

// Splits "NAME(k:v,k:"v, with comma");NAME2(...)" into tools. A quoted value may hold commas,
// semicolons, parentheses and backslash-escaped quotes.
std::vector<Tool> splitTools(std::string_view style) {
    std::vector<Tool> tools;
    std::size_t i = 0;
    const auto skipSpaces = [&] {
        // Semicolons are skipped like spaces, so separators between tools need no strict form.
        while (i < style.size() && (style[i] == ' ' || style[i] == ';' || style[i] == '\t')) {
            ++i;
        }
    };
    while (true) {
        skipSpaces();
        if (i >= style.size()) {
            break;
        }
        Tool tool;
        // The name is everything before '(' in upper case. A name with no '(' after it ends the
        // parse, and that tool is dropped.
        while (i < style.size() && style[i] != '(') {
            tool.name += static_cast<char>(std::toupper(static_cast<unsigned char>(style[i])));
            ++i;
        }
        if (i >= style.size()) {
            break;
        }
        ++i; // '('
        while (i < style.size() && style[i] != ')') {
            std::string key, value;
            // A key with no ':' is stored with an empty value.
            while (i < style.size() && style[i] != ':' && style[i] != ',' && style[i] != ')') {
                key += static_cast<char>(std::tolower(static_cast<unsigned char>(style[i])));
                ++i;
            }
            if (i < style.size() && style[i] == ':') {
                ++i;
                if (i < style.size() && style[i] == '"') {
                    ++i;
                    while (i < style.size() && style[i] != '"') {
                        // A backslash makes the next character literal, so \" adds a quote and
                        // does not end the value.
                        if (style[i] == '\\' && i + 1 < style.size()) {
                            ++i;
                        }
                        value += style[i];
                        ++i;
                    }
                    if (i < style.size()) {
                        ++i; // closing quote
                    }
                } else {
                    // An unquoted value stops at ',' or ')', so it cannot hold either.
                    while (i < style.size() && style[i] != ',' && style[i] != ')') {
                        value += style[i];
                        ++i;
                    }
                }
            }
            if (!key.empty()) {
                tool.params[key] = value;
            }
            if (i < style.size() && style[i] == ',') {
                ++i;
            }
        }
        if (i >= style.size()) {
            tools.push_back(std::move(tool)); // unterminated: keep what was read
            break;
        }
        ++i; // ')'
        tools.push_back(std::move(tool));
    }
    return tools;
}

std::optional<QColor> parseColor(const std::string& text) {
    // Only #RRGGBB or #RRGGBBAA is accepted; any other length gives no colour.
    if (text.size() != 7 && text.size() != 9) {
        return std::nullopt;
    }
    if (text[0] != '#') {
        return std::nullopt;
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), value, 16);
    // Checking end rejects trailing characters that are not hex digits.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (text.size() == 9) {
        // The 9-character form is red, green, blue, alpha: "#ff000080" gives (255, 0, 0, 128).
        return QColor(static_cast<int>(value >> 24), static_cast<int>((value >> 16) & 0xff),
                      static_cast<int>((value >> 8) & 0xff), static_cast<int>(value & 0xff));
    }
    return QColor(static_cast<int>(value >> 16), static_cast<int>((value >> 8) & 0xff),
                  static_cast<int>(value & 0xff));
}

struct Measure {
    double value = 0;
    std::string unit; // "px", "pt", "mm", "g", "in", "" when none
};

std::optional<Measure> parseMeasure(const std::string& text) {
    Measure m;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(begin, end, m.value);
    if (error != std::errc() || !std::isfinite(m.value)) {
        return std::nullopt;
    }
    // Everything after the number is the unit, taken verbatim: "2px" gives 2 and "px".
    m.unit.assign(stop, end);
    return m;
}

// A size in pixels, or in map units for a ground size; `defaultUnit` applies to a bare number.
double toPixels(const Measure& m, const std::string& defaultUnit) {
    // "12pt" gives 16 pixels, and a bare "3" with default "pt" gives 4. "px", "g" and unknown
    // units return the value unchanged.
    const std::string& unit = m.unit.empty() ? defaultUnit : m.unit;
    if (unit == "pt") {
        return m.value * kPixelsPerPoint;
    }
    if (unit == "mm") {
        return m.value * kPixelsPerMillimetre;
    }
    if (unit == "cm") {
        return m.value * kPixelsPerMillimetre * 10;
    }
    if (unit == "in") {
        return m.value * 96;
    }
    return m.value;
}

// The number after "prefix" in an id list such as "mapinfo-pen-2,ogr-pen-0".
std::optional<int> idNumber(const std::string& ids, const std::string& prefix) {
    // The first occurrence of the prefix is used: "mapinfo-pen-2,ogr-pen-0" with "ogr-pen-" gives
    // 0.
    const auto at = ids.find(prefix);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    int value = 0;
    const char* begin = ids.data() + at + prefix.size();
    const auto [end, error] = std::from_chars(begin, ids.data() + ids.size(), value);
    if (error != std::errc() || end == begin) {
        return std::nullopt;
    }
    return value;
}

// The pointer refers into tool's map and is valid only while tool lives.
const std::string* param(const Tool& tool, const char* key) {
    auto found = tool.params.find(key);
    return found == tool.params.end() ? nullptr : &found->second;
}

PenStyle parsePen(const Tool& tool) {
    PenStyle pen;
    if (const auto* c = param(tool, "c")) {
        if (auto color = parseColor(*c)) {
            pen.color = *color;
        }
    }
    if (const auto* w = param(tool, "w")) {
        if (auto m = parseMeasure(*w)) {
            // Clamped to 0 to 64 pixels. A bare number is read as pixels, and "0.5mm" gives about
            // 1.89.
            pen.widthPx = std::clamp(toPixels(*m, "px"), 0.0, 64.0);
        }
    }
    if (const auto* id = param(tool, "id")) {
        const auto ogr = idNumber(*id, "ogr-pen-");
        const auto mapInfo = idNumber(*id, "mapinfo-pen-");
        // An OGR number takes precedence over a MapInfo one; MapInfo is used only when no OGR
        // number is found. OGR 1 gives no pen, 5 dotted, 6 or 7 dash-dot, and other numbers from 2
        // dashed. MapInfo 1 gives no pen and 3 or more dashed. OGR 0 and MapInfo 2 stay solid.
        if (ogr == 1 || (!ogr && mapInfo == 1)) {
            pen.none = true;
        } else if (ogr == 5) {
            pen.dash = 2;
        } else if (ogr == 6 || ogr == 7) {
            pen.dash = 3;
        } else if (ogr && *ogr >= 2) {
            pen.dash = 1;
        } else if (!ogr && mapInfo && *mapInfo >= 3) {
            pen.dash = 1;
        }
    }
    // A "p" pattern parameter makes the line dashed when the id chose no dash.
    if (pen.dash == 0 && param(tool, "p") != nullptr) {
        pen.dash = 1;
    }
    return pen;
}

BrushStyle parseBrush(const Tool& tool) {
    BrushStyle brush;
    // A BRUSH tool fills, unlike the struct default of none.
    brush.none = false;
    if (const auto* c = param(tool, "fc")) {
        if (auto color = parseColor(*c)) {
            brush.fore = *color;
        }
    }
    if (const auto* c = param(tool, "bc")) {
        if (auto color = parseColor(*c)) {
            brush.back = *color;
            // A readable background colour also makes the background opaque.
            brush.backTransparent = false;
        }
    }
    if (const auto* id = param(tool, "id")) {
        const auto ogr = idNumber(*id, "ogr-brush-");
        const auto mapInfo = idNumber(*id, "mapinfo-brush-");
        if (ogr == 1 || (!ogr && mapInfo == 1)) {
            brush.none = true;
        } else if (ogr && *ogr >= 2 && *ogr <= 7) {
            brush.hatch = *ogr;
        } else if (!ogr && mapInfo && *mapInfo >= 3) {
            // MapInfo patterns from 3 cycle over hatches 2 to 7: 3 gives 2, 8 gives 7, 9 gives 2
            // again.
            brush.hatch = 2 + (*mapInfo - 3) % 6;
        }
    }
    return brush;
}

SymbolStyle parseSymbol(const Tool& tool) {
    SymbolStyle symbol;
    if (const auto* c = param(tool, "c")) {
        if (auto color = parseColor(*c)) {
            symbol.color = *color;
        }
    }
    if (const auto* s = param(tool, "s")) {
        if (auto m = parseMeasure(*s)) {
            // A bare number is in points: "s:12" gives 16 pixels. The result is clamped to 0 to
            // 256.
            symbol.sizePx = std::clamp(toPixels(*m, "pt"), 0.0, 256.0);
        }
    }
    if (const auto* a = param(tool, "a")) {
        if (auto m = parseMeasure(*a)) {
            // The number is taken as is; any unit after it is ignored.
            symbol.angle = m->value;
        }
    }
    if (const auto* id = param(tool, "id")) {
        if (auto ogr = idNumber(*id, "ogr-sym-")) {
            symbol.shape = std::clamp(*ogr, 0, 10);
        } else if (auto mapInfo = idNumber(*id, "mapinfo-sym-")) {
            // Used only when the id holds no OGR symbol number.
            symbol.shape = symbolShapeOfMapInfoCode(*mapInfo);
        }
    }
    return symbol;
}

TextStyle parseLabel(const Tool& tool) {
    TextStyle text;
    // sizePt is fixed at 10 for every label; the "s" parameter sets height instead.
    text.font.sizePt = 10;
    if (const auto* f = param(tool, "f")) {
        if (!f->empty()) {
            text.font.family = *f;
        }
    }
    if (const auto* c = param(tool, "c")) {
        if (auto color = parseColor(*c)) {
            text.font.color = *color;
        }
    }
    // "o" is read before "b", so "b" wins when both parse.
    for (const char* haloKey : {"o", "b"}) {
        if (const auto* c = param(tool, haloKey)) {
            if (auto color = parseColor(*c)) {
                text.font.halo = *color;
            }
        }
    }
    if (const auto* s = param(tool, "s")) {
        if (auto m = parseMeasure(*s)) {
            // A ground height stays in map units, unconverted.
            if (m->unit == "g") {
                text.ground = true;
                text.height = m->value;
            } else {
                // Converted to pixels, with a bare number read as points: "s:12" gives 16.
                text.height = toPixels(*m, "pt");
            }
        }
    }
    if (const auto* a = param(tool, "a")) {
        if (auto m = parseMeasure(*a)) {
            text.angle = m->value;
        }
    }
    if (const auto* bold = param(tool, "bo")) {
        // Only exactly "1" turns the flag on; any other value turns it off.
        text.font.bold = *bold == "1";
    }
    if (const auto* italic = param(tool, "it")) {
        text.font.italic = *italic == "1";
    }
    if (const auto* p = param(tool, "p")) {
        // Values outside 1 to 12 keep the default anchor; fractions are truncated, so "p:5.7"
        // gives 5.
        if (auto m = parseMeasure(*p); m && m->value >= 1 && m->value <= 12) {
            text.anchor = static_cast<int>(m->value);
        }
    }
    if (const auto* t = param(tool, "t")) {
        text.text = *t;
    }
    return text;
}

} // namespace

// Codes not listed fall to 3, the filled circle; 31 gives -1, so nothing is drawn.
int symbolShapeOfMapInfoCode(int code) {
    switch (code) {
    case 31:
        return -1; // blank
    case 32:
    case 33:
        return 5;
    case 34:
        return 3;
    case 35:
        return 9;
    case 36:
    case 37:
        return 7;
    case 38:
    case 39:
        return 4;
    case 40:
        return 2;
    case 41:
        return 8;
    case 42:
    case 43:
        return 6;
    case 49:
        return 0;
    case 50:
        return 1;
    default:
        return 3;
    }
}

FeatureStyle parseOgrStyle(std::string_view style) {
    FeatureStyle result;
    // Tools with other names are skipped.
    for (const Tool& tool : splitTools(style)) {
        if (tool.name == "PEN") {
            result.pen = parsePen(tool);
        } else if (tool.name == "BRUSH") {
            result.brush = parseBrush(tool);
        } else if (tool.name == "SYMBOL") {
            result.symbol = parseSymbol(tool);
        } else if (tool.name == "LABEL") {
            result.text = parseLabel(tool);
        }
    }
    return result;
}

// The low byte is red: 255 gives pure red, and 16711680 gives pure blue.
QColor colorFromBgr(long value) {
    return QColor(static_cast<int>(value & 0xff), static_cast<int>((value >> 8) & 0xff),
                  static_cast<int>((value >> 16) & 0xff));
}

} // namespace platform::mapcontrol::detail

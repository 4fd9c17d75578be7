#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::mapcontrol::detail {

// One table of a GeoSet. Keys are the parts after "\TABLE\N\", upper case ("ZOOM\MIN").
// Keys the control reads besides FILE, DESCRIPTION and ISVISIBLE:
//   ZOOM\ENABLED, ZOOM\MIN, ZOOM\MAX            the zoom range in which the layer draws
//   DISPLAY\PEN\{WIDTH,PATTERN,COLOR}            border of polygons
//   DISPLAY\LINEPEN\{WIDTH,PATTERN,COLOR}        lines
//   DISPLAY\BRUSH\{PATTERN,FORECOLOR,BACKCOLOR,TRANSPARENT}
//   DISPLAY\SYMBOL\{CHARACTER,SIZE,FORECOLOR}    points
//   AUTOLABEL, LABEL\FIELD (or LABEL\EXPR holding a field name),
//   LABEL\FONT\{NAME,SIZE,FORECOLOR,BACKCOLOR,STYLE}, LABEL\ZOOM\{ENABLED,MIN,MAX}
// Colours are decimal 0x00BBGGRR values; patterns 1 mean none, 2 solid, higher dashes or hatches.
struct GeoSetTable {
    int number = 0;
    std::string file; // as written, UTF-8, "\" turned into "/"
    std::optional<std::string> description;
    std::optional<bool> visible;
    std::map<std::string, std::string> keys;

    const std::string* key(const std::string& name) const {
        auto found = keys.find(name);
        return found == keys.end() ? nullptr : &found->second;
    }
};

// The content of a GeoSet file, values decoded to UTF-8.
struct GeoSetDocument {
    std::string name;
    std::optional<double> centerX;
    std::optional<double> centerY;
    std::optional<double> zoom;
    std::optional<int> mapUnit;
    std::string projection;
    std::vector<GeoSetTable> tables; // in table number order: [0] is layer 1
};

// Parses the text of a GeoSet (code page 1251). Raises MapError with the reason (without the file
// name) for a text that is not a GeoSet, a malformed metadata line, a bad number, or a table
// without a file.
GeoSetDocument parseGeoSet(std::string_view cp1251Text);

// "TRUE"/"FALSE", "1"/"0", "YES"/"NO" in any case; nothing for other texts.
std::optional<bool> parseFlag(std::string_view text);
// A number with "." whatever the locale; nothing for other texts.
std::optional<double> parseNumber(std::string_view text);

// Metres in one distance unit of the GeoSet's MAPUNIT code; nothing for an unknown code.
std::optional<double> metresPerUnit(int mapUnit);

} // namespace platform::mapcontrol::detail

#include "platform/mapcontrol/GeoSetFile.h"

#include "platform/mapcontrol/MapObjects.h"
#include "platform/vcl/Cp1251.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace platform::mapcontrol::detail {

namespace {

// Only space, tab, CR and LF count as blanks here, so trimming also removes the CR left by CRLF
// line ends.
std::string_view trim(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Each byte goes through unsigned char, so bytes above 127 never reach toupper as negative values.
std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

// `"key" = "value"`: the key runs to its closing quote, the value from the first quote after
// the "=" to the last quote of the line, so quotes inside a value survive.
bool splitMetadataLine(std::string_view line, std::string& key, std::string& value) {
    if (line.size() < 2 || line.front() != '"') {
        return false;
    }
    const auto keyEnd = line.find('"', 1);
    if (keyEnd == std::string_view::npos) {
        return false;
    }
    key = std::string(line.substr(1, keyEnd - 1));
    std::string_view rest = trim(line.substr(keyEnd + 1));
    if (rest.empty() || rest.front() != '=') {
        return false;
    }
    rest = trim(rest.substr(1));
    // A value needs both of its quotes: `""` gives an empty value, while a lone quote or an
    // unquoted `"k" = v` fails.
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') {
        return false;
    }
    value = std::string(rest.substr(1, rest.size() - 2));
    return true;
}

double requireNumber(std::string_view text, const std::string& key) {
    const auto number = parseNumber(text);
    if (!number) {
        throw MapError("the value of " + key + " is not a number: \"" + std::string(text) + "\"");
    }
    return *number;
}

} // namespace

// Trimmed and case-blind: " yes " gives true, "T" and "F" are also taken, and "2" gives nothing.
std::optional<bool> parseFlag(std::string_view text) {
    const std::string t = upper(trim(text));
    if (t == "TRUE" || t == "1" || t == "YES" || t == "T") {
        return true;
    }
    if (t == "FALSE" || t == "0" || t == "NO" || t == "F") {
        return false;
    }
    return std::nullopt;
}

// A leading "+" is dropped because from_chars does not take one. The whole text must be used and
// the result must be finite: "+1.5 " gives 1.5, "1,5" gives nothing, and an out-of-range "1e400"
// gives nothing.
std::optional<double> parseNumber(std::string_view text) {
    text = trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Codes 0 to 9 are the only known units, and any other code gives nothing.
std::optional<double> metresPerUnit(int mapUnit) {
    switch (mapUnit) {
    case 0:
        return 1609.344; // mile
    case 1:
        return 1000.0;
    case 2:
        return 0.0254; // inch
    case 3:
        return 0.3048; // foot
    case 4:
        return 0.9144; // yard
    case 5:
        return 0.001;
    case 6:
        return 0.01;
    case 7:
        return 1.0;
    case 8:
        return 1200.0 / 3937.0; // US survey foot
    case 9:
        return 1852.0; // nautical mile
    default:
        return std::nullopt;
    }
}

GeoSetDocument parseGeoSet(std::string_view cp1251Text) {
    // `lines` holds views into `text`, so `text` must outlive them.
    const std::string text = platform::vcl::cp1251ToUtf8(cp1251Text);
    std::vector<std::string_view> lines;
    // "<=" and the break at npos keep the text after the last newline: "a\nb" gives ["a","b"] and
    // "a\n" gives ["a",""].
    for (std::size_t start = 0; start <= text.size();) {
        const auto end = text.find('\n', start);
        const auto stop = end == std::string::npos ? text.size() : end;
        lines.push_back(trim(std::string_view(text).substr(start, stop - start)));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }

    std::size_t at = 0;
    const auto skipBlank = [&] {
        while (at < lines.size() && lines[at].empty()) {
            ++at;
        }
    };
    skipBlank();
    // Only the first line that is not blank is checked, in any letter case.
    if (at >= lines.size() || upper(lines[at]) != "!GEOSET") {
        throw MapError("not a GeoSet: the file does not begin with !GEOSET");
    }
    ++at;

    std::map<std::string, std::string> entries;
    bool inMetadata = false;
    bool metadataEnded = false;
    for (; at < lines.size(); ++at) {
        const std::string_view line = lines[at];
        const std::string lineUpper = upper(line);
        if (line.empty()) {
            continue;
        }
        if (!inMetadata) {
            // Outside the block, any line that begins with "!" is skipped, and "!VERSION" is one
            // such line.
            if (lineUpper.rfind("!VERSION", 0) == 0 || lineUpper.rfind("!", 0) == 0) {
                continue;
            }
            if (lineUpper == "BEGIN_METADATA") {
                // A second block is refused, and so is text after END_METADATA that does not begin
                // with "!".
                if (metadataEnded) {
                    throw MapError("line " + std::to_string(at + 1) + ": a second begin_metadata");
                }
                inMetadata = true;
                continue;
            }
            throw MapError("line " + std::to_string(at + 1) + ": unexpected text outside the metadata");
        }
        if (lineUpper == "END_METADATA") {
            inMetadata = false;
            metadataEnded = true;
            continue;
        }
        std::string key, value;
        if (!splitMetadataLine(line, key, value)) {
            throw MapError("line " + std::to_string(at + 1) + ": not a \"key\" = \"value\" line");
        }
        // Upper-cased keys make later lookups case-blind, while values keep their case; a repeated
        // key keeps its last value.
        entries[upper(key)] = value;
    }
    if (inMetadata) {
        throw MapError("begin_metadata without end_metadata");
    }
    if (!metadataEnded) {
        throw MapError("no metadata block");
    }

    GeoSetDocument document;
    std::map<int, GeoSetTable> tables;
    const std::string tablePrefix = "\\TABLE\\";
    // std::map visits the keys in sorted order, and `tables` is keyed by int, so the tables come
    // out in numeric order whatever their order in the file.
    for (const auto& [key, value] : entries) {
        if (key == "\\GEOSET\\NAME") {
            document.name = value;
        } else if (key == "\\GEOSET\\CENTER") {
            // The value is split at the first comma: "1,2" gives (1, 2), and "1,2,3" fails because
            // "2,3" is no number.
            const auto comma = value.find(',');
            if (comma == std::string::npos) {
                throw MapError("the value of \\GEOSET\\CENTER is not \"x,y\": \"" + value + "\"");
            }
            document.centerX = requireNumber(std::string_view(value).substr(0, comma), key);
            document.centerY = requireNumber(std::string_view(value).substr(comma + 1), key);
        } else if (key == "\\GEOSET\\ZOOMLEVEL") {
            document.zoom = requireNumber(value, key);
        } else if (key == "\\GEOSET\\MAPUNIT") {
            const double unit = requireNumber(value, key);
            // The range check comes before the cast, so the cast cannot overflow: 7 is taken,
            // while 7.5 and 12 are refused.
            const bool whole = unit == std::floor(unit) && std::abs(unit) <= std::numeric_limits<int>::max();
            if (!whole || !metresPerUnit(static_cast<int>(unit))) {
                throw MapError("unknown distance unit in \\GEOSET\\MAPUNIT: \"" + value + "\"");
            }
            document.mapUnit = static_cast<int>(unit);
        } else if (key == "\\GEOSET\\PROJECTION") {
            document.projection = value;
        } else if (key.rfind(tablePrefix, 0) == 0) {
            // "\TABLE\2\FILE" gives rest "2\FILE", number 2 and sub "FILE". A number that is not
            // whole, or that is below 1, makes the key be skipped without an error.
            const std::string rest = key.substr(tablePrefix.size());
            const auto slash = rest.find('\\');
            const std::string numberText = rest.substr(0, slash);
            int number = 0;
            const auto [end, error] =
                std::from_chars(numberText.data(), numberText.data() + numberText.size(), number);
            if (error != std::errc() || end != numberText.data() + numberText.size() || number < 1) {
                continue; // not a numbered table key
            }
            // Any numbered key, even a bare "\TABLE\3", makes the table exist, and every table
            // must then name a file.
            GeoSetTable& table = tables[number];
            table.number = number;
            if (slash == std::string::npos) {
                continue;
            }
            const std::string sub = rest.substr(slash + 1);
            if (sub == "FILE") {
                table.file = value;
                std::replace(table.file.begin(), table.file.end(), '\\', '/');
            } else if (sub == "DESCRIPTION") {
                table.description = value;
            } else if (sub == "ISVISIBLE") {
                table.visible = parseFlag(value);
            } else {
                // Other sub-keys keep their inner backslashes, as in "ZOOM\MIN".
                table.keys[sub] = value;
            }
        }
    }
    // Each table is checked here; the `tables` map keeps them in ascending number, so
    // `document.tables` has the same order.
    for (auto& [number, table] : tables) {
        if (table.file.empty()) {
            throw MapError("table " + std::to_string(number) + " names no file");
        }
        document.tables.push_back(std::move(table));
    }
    return document;
}

} // namespace platform::mapcontrol::detail

#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace exporter {

// One field value of a layer record as the map control hands it over. Dates arrive already as
// text in the user's short date form, since that form belongs to the desktop, not to the export.
using FieldValue = std::variant<std::monostate, std::string, std::int64_t, double, bool>;

// A text of the map control as the export holds it: the file is written in code page 1251, so
// every table shows the text as that code page keeps it, a character it lacks as "?".
std::string ansiText(const std::string& text);

// The text a record-table cell shows for a value: empty for null, strings as ansiText, integers in
// decimal, reals in general format with at most 15 significant digits and always "." as the
// decimal separator (the export file's readers expect it whatever the desktop uses), logicals as
// "True" or "False".
std::string valueText(const FieldValue& value);

// The same real-number text, used for the feature coordinates.
std::string realText(double value);

} // namespace exporter

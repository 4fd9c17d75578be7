#pragma once

#include <charconv>
#include <string>
#include <system_error>

namespace testing_support {

// A number as the C library's "%.<precision>f" (fixed) or "%.<precision>g" (general) writes it
// under the C locale, without reading the process locale: fixtures write "." whatever the
// environment of the test run.
inline std::string numberText(double value, std::chars_format format, int precision) {
    char text[400];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, format, precision);
    return ec == std::errc() ? std::string(text, end) : std::string();
}

inline std::string fixedText(double value, int decimals) {
    return numberText(value, std::chars_format::fixed, decimals);
}

} // namespace testing_support

/*
 * Converts between numbers and text with a process-wide decimal separator, which is read once from
 * the user's numeric locale into an atomic cell that setDecimalSeparator overwrites. Parsing skips
 * blanks, checks the text by hand and rewrites it into the plain form std::from_chars takes, with
 * "." and no "+". Formatting asks std::to_chars for digits, which never reads the locale, and then
 * places the sign, separator, exponent and digit groups itself. Every parse and format call reads
 * the separator afresh, so a change applies to the next call.
 */
#include "platform/vcl/Convert.h"

#include "platform/vcl/Errors.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <langinfo.h>
#include <limits>
#include <locale.h>

namespace platform::vcl {
namespace {

// The radix text is used only when it is exactly one byte; a longer separator, or one that is
// missing or empty, gives '.'.
char localeSeparator() {
    // Read the user's numeric locale without switching the process locale: the C run time's
    // formatted I/O of the file formats must keep ".".
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) {
        return '.';
    }
    const char* radix = nl_langinfo_l(RADIXCHAR, loc);
    char result = (radix != nullptr && radix[0] != '\0' && radix[1] == '\0') ? radix[0] : '.';
    freelocale(loc);
    return result;
}

// A function-local static: the first call reads the locale, even when that call comes from
// setDecimalSeparator, which then overwrites the value.
std::atomic<char>& separatorCell() {
    static std::atomic<char> cell{localeSeparator()};
    return cell;
}

// Only space and tab count as blanks, so a newline or other whitespace makes the parse fail.
bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

[[noreturn]] void throwInt(std::string_view text) {
    throw ConvertError("'" + std::string(text) + "' is not a valid integer value");
}

[[noreturn]] void throwFloat(std::string_view text) {
    throw ConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

} // namespace

char decimalSeparator() {
    return separatorCell().load(std::memory_order_relaxed);
}

void setDecimalSeparator(char separator) {
    separatorCell().store(separator, std::memory_order_relaxed);
}

// Trace: "  -$80000000" skips two blanks, takes the sign, switches to base 16 at "$" and reads
// 2147483648, which equals the negative limit, so value becomes -2147483648. Trailing blanks fail,
// because from_chars must consume every remaining character.
bool TryStrToInt(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Fails when nothing is left after the sign or prefix, as in "-" or "0x", and when a second
    // sign follows.
    if (i >= text.size() || text[i] == '+' || text[i] == '-') {
        return false;
    }
    // The magnitude is read as 64 bits so that values beyond 32 bits still parse and are then
    // rejected by the range check below; text beyond 64 bits fails in from_chars.
    std::uint64_t magnitude = 0;
    const char* first = text.data() + i;
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, magnitude, base);
    if (ec != std::errc() || ptr != last) {
        return false;
    }
    // The negative side allows one more, 2^31, and the negation is done in 64 bits so that it
    // cannot overflow.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1;
    if (magnitude > limit) {
        return false;
    }
    const auto signedValue = static_cast<std::int64_t>(magnitude);
    value = static_cast<std::int32_t>(negative ? -signedValue : signedValue);
    return true;
}

std::int32_t StrToInt(std::string_view text) {
    std::int32_t value = 0;
    if (!TryStrToInt(text, value)) {
        throwInt(text);
    }
    return value;
}

// Builds `normal`, the text in from_chars form: "+" is dropped, the separator becomes "." and the
// exponent letter is lower-cased. With separator ',', " +1,5E3 " becomes "1.5e3", which gives
// 1500.
bool TryStrToFloat(std::string_view text, double& value) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    const char separator = decimalSeparator();
    std::string normal;
    normal.reserve(end - begin);
    std::size_t i = begin;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') {
            normal.push_back('-');
        }
        ++i;
    }
    int mantissaDigits = 0;
    while (i < end && isDigit(text[i])) {
        normal.push_back(text[i++]);
        ++mantissaDigits;
    }
    if (i < end && text[i] == separator) {
        normal.push_back('.');
        ++i;
        while (i < end && isDigit(text[i])) {
            normal.push_back(text[i++]);
            ++mantissaDigits;
        }
    }
    // At least one digit is needed before or after the separator, so "," and "-" fail; ",5" is
    // accepted.
    if (mantissaDigits == 0) {
        return false;
    }
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        normal.push_back('e');
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-')) {
            normal.push_back(text[i++]);
        }
        int expDigits = 0;
        while (i < end && isDigit(text[i])) {
            normal.push_back(text[i++]);
            ++expDigits;
        }
        if (expDigits == 0) {
            return false;
        }
    }
    // Any character left over fails the parse; with separator ',' the text "1.5" stops at '.'.
    if (i != end) {
        return false;
    }
    double parsed = 0;
    auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), parsed);
    // An exponent too large for a double, as in "1e999", fails here.
    if (ec != std::errc() || ptr != normal.data() + normal.size() || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

double StrToFloat(std::string_view text) {
    double value = 0;
    if (!TryStrToFloat(text, value)) {
        throwFloat(text);
    }
    return value;
}

std::string IntToStr(std::int64_t value) {
    return std::to_string(value);
}

std::string formatGeneral(double value, int precision, int minFixedExponent, char separator) {
    if (std::isnan(value)) {
        return "NAN";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-INF" : "INF";
    }
    if (value == 0) {
        return "0";
    }
    // Rounded once to `precision` significant digits; digits and exponent are read back, so the
    // notation is chosen on the rounded value (0.99999999999999989 -> "1"). std::to_chars never
    // reads the locale.
    std::string text(static_cast<std::size_t>(std::max(precision, 1)) + 16, '\0');
    // A precision of precision-1 after the point gives `precision` significant digits: 1234.5678
    // at 15 becomes "1.23456780000000e+03". The buffer holds the sign, the point and an exponent
    // as long as "e-308".
    const auto [textEnd, ec] = std::to_chars(text.data(), text.data() + text.size(), value,
                                             std::chars_format::scientific, std::max(precision - 1, 0));
    text.resize(ec == std::errc() ? static_cast<std::size_t>(textEnd - text.data()) : 0);
    const bool negative = text[0] == '-';
    const std::size_t start = negative ? 1 : 0;
    // `digits` takes the mantissa without its sign and point, "123456780000000"; the exponent is
    // read after the sign that to_chars writes after 'e'.
    const std::size_t ePos = text.find('e');
    std::string digits;
    for (std::size_t k = start; k < ePos; ++k) {
        if (text[k] != '.') {
            digits.push_back(text[k]);
        }
    }
    const bool negativeExponent = text[ePos + 1] == '-';
    int exponent = 0;
    std::from_chars(text.data() + ePos + 2, text.data() + text.size(), exponent);
    exponent = negativeExponent ? -exponent : exponent;
    // Trailing zeros go ("12345678"), but at least one digit stays.
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }
    std::string out = negative ? "-" : "";
    // Fixed notation applies when minFixedExponent <= exponent < precision. Exponent 3 gives
    // "1234" + separator + "5678"; 1.5e20 at precision 15 gives "1.5E20"; 1e-6 with minimum -5
    // gives "1E-6"; 0.00012 (exponent -4) gives "0", the separator, three zeros and "12".
    if (exponent >= minFixedExponent && exponent < precision) {
        if (exponent >= 0) {
            const auto intDigits = static_cast<std::size_t>(exponent) + 1;
            // Fewer digits than integer places are padded with zeros and shown without a
            // separator: 1.5e10 gives "15000000000".
            if (digits.size() <= intDigits) {
                out += digits;
                out.append(intDigits - digits.size(), '0');
            } else {
                out += digits.substr(0, intDigits);
                out.push_back(separator);
                out += digits.substr(intDigits);
            }
        } else {
            out.push_back('0');
            out.push_back(separator);
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
    } else {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back(separator);
            out += digits.substr(1);
        }
        out.push_back('E');
        if (exponent < 0) {
            out.push_back('-');
        }
        out += std::to_string(exponent < 0 ? -exponent : exponent);
    }
    return out;
}

std::string FloatToStr(double value) {
    return formatGeneral(value, 15, -5, decimalSeparator());
}

// Only the section before the first ';' is read. minFrac ends at the last '0' after the point and
// maxFrac counts every '0' and '#' there: "#,##0.0#" gives minInt 1, groups on, minFrac 1, maxFrac
// 2.
std::string FormatFloat(std::string_view format, double value) {
    // The first section's digit pattern: '0' a required digit, '#' an optional one, ',' groups.
    const std::string_view pattern = format.substr(0, format.find(';'));
    const std::size_t dot = pattern.find('.');
    const std::string_view intPart = pattern.substr(0, dot);
    const std::string_view fracPart =
        dot == std::string_view::npos ? std::string_view{} : pattern.substr(dot + 1);
    std::size_t minInt = 0;
    bool groups = false;
    for (char c : intPart) {
        minInt += c == '0' ? 1 : 0;
        groups = groups || c == ',';
    }
    std::size_t minFrac = 0;
    int maxFrac = 0;
    for (char c : fracPart) {
        if (c == '0') {
            ++maxFrac;
            minFrac = static_cast<std::size_t>(maxFrac);
        } else if (c == '#') {
            ++maxFrac;
        }
    }
    // NaN and infinities take the general form: "NAN", "INF", "-INF".
    if (!std::isfinite(value)) {
        return formatGeneral(value, 15, -5, decimalSeparator());
    }
    // Halves round away from zero, as the class library does; a correctly rounded conversion would
    // round to even. Fixed notation of a double needs at most 309 digits before the point.
    const double scaled = std::round(std::fabs(value) * std::pow(10.0, maxFrac));
    // Trace: 0.125 with "0.00" scales to 12.5, which rounds to 13 and is shown as 0.13. From 1e17
    // up, the value is used unscaled and to_chars rounds it.
    const double shown = scaled < 1e17 ? scaled / std::pow(10.0, maxFrac) : std::fabs(value);
    std::string fixed(static_cast<std::size_t>(maxFrac) + 320, '\0');
    const auto [fixedEnd, ec] =
        std::to_chars(fixed.data(), fixed.data() + fixed.size(), shown, std::chars_format::fixed, maxFrac);
    fixed.resize(ec == std::errc() ? static_cast<std::size_t>(fixedEnd - fixed.data()) : 0);
    const std::size_t point = fixed.find('.');
    std::string whole = fixed.substr(0, point);
    std::string frac = point == std::string::npos ? "" : fixed.substr(point + 1);
    // Zeros are dropped down to minFrac: 1.5 with "0.0#" gives "1.50", then "1.5".
    while (frac.size() > minFrac && frac.back() == '0') {
        frac.pop_back();
    }
    // With no required integer digit, 0.5 under "#.##" shows as ".5".
    if (whole == "0" && minInt == 0) {
        whole.clear();
    }
    while (whole.size() < minInt) {
        whole.insert(whole.begin(), '0');
    }
    // Groups are counted from the right: "1234567" has lead 1 and becomes "1,234,567".
    if (groups && whole.size() > 3) {
        std::string grouped;
        const std::size_t lead = whole.size() % 3;
        for (std::size_t k = 0; k < whole.size(); ++k) {
            if (k != 0 && k >= lead && (k - lead) % 3 == 0) {
                grouped.push_back(',');
            }
            grouped.push_back(whole[k]);
        }
        whole = grouped;
    }
    // A value that rounds to zero gets no minus sign: -0.004 under "0.00" gives "0.00".
    const bool isZero = std::all_of(fixed.begin(), fixed.end(), [](char c) { return c == '0' || c == '.'; });
    std::string out = value < 0 && !isZero ? "-" : "";
    out += whole;
    if (!frac.empty()) {
        out.push_back(decimalSeparator());
        out += frac;
    }
    // Under "#", 0.2 rounds to an empty integer part and no fraction, so "0" is written.
    if (out.empty() || out == "-") {
        out += "0";
    }
    return out;
}

} // namespace platform::vcl

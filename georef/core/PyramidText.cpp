/*
 * Scanning helpers for the pyramid's text files. Each scanner walks a string_view through a
 * position that the caller owns, and it moves that position only on success, so after a failed
 * scan the caller can still skip ahead from where it was. readWholeFile passes the reading on to
 * the platform file reader, while trimmed, leadingInteger and folderWithSeparator cut lines and
 * paths.
 */
#include "georef/core/PyramidText.h"

#include "platform/vcl/RegularFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace georef::pyramid_text {

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

void skipSpace(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && isSpace(text[pos])) {
        ++pos;
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<std::string> readWholeFile(const std::filesystem::path& path) {
    return platform::vcl::readRegularFile(path);
}

std::string_view trimmed(std::string_view text) {
    // The byte is cast to unsigned so that UTF-8 lead and continuation bytes (0x80 and up) are
    // kept rather than trimmed.
    auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Scans into a local position and commits it to pos only after at least one digit has been read,
// so a lone sign or white space leaves pos where it was.
bool scanUnsigned(std::string_view text, std::size_t& pos, std::uint32_t& value, bool* hadSign) {
    std::size_t p = pos;
    skipSpace(text, p);
    bool negative = false;
    const bool sign = p < text.size() && (text[p] == '+' || text[p] == '-');
    if (sign) {
        negative = text[p] == '-';
        ++p;
    }
    if (p >= text.size() || !isDigit(text[p])) {
        return false;
    }
    std::uint64_t v = 0;
    while (p < text.size() && isDigit(text[p])) {
        v = v * 10 + static_cast<std::uint64_t>(text[p] - '0');
        // Stopping as soon as the value passes 32 bits keeps the 64-bit accumulator far from
        // overflow: at most 4294967295 * 10 + 9 is ever formed.
        if (v > std::numeric_limits<std::uint32_t>::max()) {
            return false;
        }
        ++p;
    }
    const auto magnitude = static_cast<std::uint32_t>(v);
    // Unsigned negation wraps as the C library does: "-1" gives magnitude 1 and value 4294967295.
    value = negative ? static_cast<std::uint32_t>(0u - magnitude) : magnitude;
    pos = p;
    if (hadSign != nullptr) {
        *hadSign = sign;
    }
    return true;
}

// The sign is taken off by hand, so "+" is accepted and "-" is applied afterwards. The
// digit-or-dot test means "inf" and "nan" never reach from_chars, which accepts an exponent such
// as "1e5".
bool scanReal(std::string_view text, std::size_t& pos, double& value) {
    std::size_t p = pos;
    skipSpace(text, p);
    bool negative = false;
    if (p < text.size() && (text[p] == '+' || text[p] == '-')) {
        negative = text[p] == '-';
        ++p;
    }
    // from_chars takes no sign of its own besides "-", and no white space after the sign.
    if (p >= text.size() || !(isDigit(text[p]) || text[p] == '.')) {
        return false;
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data() + p, text.data() + text.size(), v);
    // from_chars reports a value too large for double as result_out_of_range, so such a number
    // does not scan either.
    if (ec != std::errc() || !std::isfinite(v)) {
        return false;
    }
    value = negative ? -v : v;
    pos = static_cast<std::size_t>(end - text.data());
    return true;
}

// Digits past the number are ignored, and a line with no digits gives 0.
std::int32_t leadingInteger(std::string_view line) {
    std::size_t p = 0;
    skipSpace(line, p);
    bool negative = false;
    if (p < line.size() && (line[p] == '+' || line[p] == '-')) {
        negative = line[p] == '-';
        ++p;
    }
    std::int64_t v = 0;
    constexpr std::int64_t kLimit = std::int64_t{1} << 32;
    while (p < line.size() && isDigit(line[p])) {
        // Saturating at 2^32 while scanning keeps long digit runs from overflowing; the clamp then
        // maps "-99999999999" to -2^32 and on to the int32 minimum.
        v = std::min<std::int64_t>(v * 10 + (line[p] - '0'), kLimit);
        ++p;
    }
    if (negative) {
        v = -v;
    }
    v = std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(v);
}

std::string folderWithSeparator(const std::filesystem::path& file) {
    const std::string text = file.string();
    // Only '/' is searched for, so a path without one yields an empty folder.
    const std::size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

} // namespace georef::pyramid_text

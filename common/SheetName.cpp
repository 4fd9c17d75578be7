/*
 * Builds sheet file names from a prefix and two indices, and folds letter case the way a
 * case-blind file system compares names. The folding works byte by byte on a copy of the UTF-8
 * text.
 */
#include "common/SheetName.h"

namespace common {

std::string IndexPart(std::int32_t n) {
    std::string part = n < 10 ? "_0" : "_";
    part += std::to_string(n);
    return part;
}

std::string SheetFileName(std::string_view prefix, std::int32_t x, std::int32_t y,
                          std::string_view extension) {
    std::string name(prefix);
    name += IndexPart(x);
    name += IndexPart(y);
    name += extension;
    return name;
}

std::string caseFolded(std::string_view text) {
    std::string lower(text);
    for (std::size_t k = 0; k < lower.size(); ++k) {
        const auto c = static_cast<unsigned char>(lower[k]);
        if (c >= 'A' && c <= 'Z') {
            lower[k] = static_cast<char>(c - 'A' + 'a');
            continue;
        }
        // Any byte but D0 stays as it is, and so does a D0 with no byte after it, so a cut-off
        // letter at the end is left alone.
        if (c != 0xD0 || k + 1 == lower.size()) {
            continue;
        }
        // U+0400 to U+042F: D0 80..AF. Their lower case, U+0430 to U+045F, is D0 B0..BF, D1 80..9F.
        const auto d = static_cast<unsigned char>(lower[k + 1]);
        // Worked: Б is D0 91, and 0x91 + 0x20 gives D0 B1, which is б. Р (D0 A0) becomes D1 80,
        // and Ё (D0 81) becomes D1 91.
        if (d >= 0x90 && d <= 0x9F) {
            lower[k + 1] = static_cast<char>(d + 0x20);
        } else if (d >= 0xA0 && d <= 0xAF) {
            lower[k] = static_cast<char>(0xD1);
            lower[k + 1] = static_cast<char>(d - 0x20);
        } else if (d >= 0x80 && d <= 0x8F) {
            lower[k] = static_cast<char>(0xD1);
            lower[k + 1] = static_cast<char>(d + 0x10);
        }
        // Steps over the pair's second byte, so it is never read as a lead byte of its own.
        ++k;
    }
    return lower;
}

} // namespace common

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// "_" then "0" for n < 10 (negative too), then the decimal digits: 7 -> "_07", 100 -> "_100",
// -3 -> "_0-3".
std::string IndexPart(std::int32_t n);

// prefix + IndexPart(x) + IndexPart(y) + extension (extension given with its dot).
std::string SheetFileName(std::string_view prefix, std::int32_t x, std::int32_t y,
                          std::string_view extension);

// A name as a file system that ignores letter case compares it: Latin and Cyrillic letters
// (UTF-8) in lower case, every other byte as it is.
std::string caseFolded(std::string_view name);

} // namespace common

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

} // namespace common

/*
 * Looks a role text up by exact comparison in the role list and maps its position to a heading
 * suffix.
 */
#include "exporter/core/AddressFieldType.h"

namespace exporter {

int addressFieldTypeIndex(std::string_view typeText) {
    for (std::size_t i = 0; i < kAddressFieldTypes.size(); ++i) {
        if (kAddressFieldTypes[i] == typeText) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::string_view TypeSuffix(std::string_view typeText) {
    static constexpr std::array<std::string_view, 4> kSuffixes = {"", "(1)", "(2)", "(3)"};
    const int index = addressFieldTypeIndex(typeText);
    // Both the no-role text (index 0) and an unknown text (-1) give an empty suffix.
    return index < 0 ? std::string_view() : kSuffixes[static_cast<std::size_t>(index)];
}

} // namespace exporter

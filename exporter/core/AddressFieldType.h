#pragma once

#include <array>
#include <string_view>

namespace exporter {

// The address roles an exported field can hold, as the texts the operator picks from, in the order
// of the role list. The role is stored as its text and recognised by exact comparison.
inline constexpr std::array<std::string_view, 4> kAddressFieldTypes = {
    "не указан",
    "назв. улицы",
    "номер дома",
    "корпус, / и т.п.",
};

// The role that any number of fields may hold at once.
inline constexpr std::string_view kNoAddressRole = kAddressFieldTypes[0];

// Index of a role text in kAddressFieldTypes, or -1 for any other text.
int addressFieldTypeIndex(std::string_view typeText);

// "(1)", "(2)" or "(3)" for the street, house number and building part roles; empty otherwise.
std::string_view TypeSuffix(std::string_view typeText);

} // namespace exporter

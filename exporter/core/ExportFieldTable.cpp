/*
 * Keeps the ticked fields with their new names and roles, and moves an exclusive role off its old
 * holder whenever it is given to another field.
 */
#include "exporter/core/ExportFieldTable.h"

#include "exporter/core/AddressFieldType.h"

#include <utility>

namespace exporter {

void ExportFieldTable::fill(const std::vector<std::string>& tickedNames) {
    m_fields.clear();
    m_fields.reserve(tickedNames.size());
    for (const std::string& name : tickedNames) {
        m_fields.push_back({name, name, std::string(kNoAddressRole)});
    }
}

void ExportFieldTable::setNewName(std::size_t index, std::string newName) {
    m_fields[index].newName = std::move(newName);
}

void ExportFieldTable::setType(std::size_t index, std::string type) {
    // Any text but the no-role one counts as exclusive, unknown texts included, since -1 also
    // differs from 0.
    if (addressFieldTypeIndex(type) != 0) {
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            if (i != index && m_fields[i].type == type) {
                m_fields[i].type = std::string(kNoAddressRole);
            }
        }
    }
    // The loop above compares against `type`, so it can be moved from only after the loop.
    m_fields[index].type = std::move(type);
}

std::string ExportFieldTable::header(std::size_t index) const {
    const ExportField& field = m_fields[index];
    return field.newName + std::string(TypeSuffix(field.type));
}

} // namespace exporter

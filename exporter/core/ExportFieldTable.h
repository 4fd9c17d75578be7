#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace exporter {

// One exported field: its name in the layer, the name it gets in the file, and its role text.
struct ExportField {
    std::string name;
    std::string newName;
    std::string type;
};

// The fields the operator ticked, in the field list's order, with their new names and roles.
// Roles other than "не указан" are held by one field at most.
class ExportFieldTable {
public:
    // Every ticked field starts with its own name and no role.
    void fill(const std::vector<std::string>& tickedNames);

    std::size_t size() const { return m_fields.size(); }
    bool empty() const { return m_fields.empty(); }
    const ExportField& field(std::size_t index) const { return m_fields[index]; }
    const std::vector<ExportField>& fields() const { return m_fields; }

    void setNewName(std::size_t index, std::string newName);

    // Gives the field the role; a street, house number or building part role moves there from the
    // field that held it, which falls back to "не указан".
    void setType(std::size_t index, std::string type);

    // The export table's heading of the field: the new name followed by its role's suffix.
    std::string header(std::size_t index) const;

private:
    std::vector<ExportField> m_fields;
};

} // namespace exporter

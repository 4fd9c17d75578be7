#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace exporter {

class ExportFieldTable;
class RecordTable;

// The export exactly as it is saved: row 0 the headings (the fields' new names with their role
// suffixes, then "Широта" and "Долгота"), then one row per taken record with its exported values
// and the two coordinates of its feature. A record is taken when one of its exported values is
// neither empty nor "0"; a "0" is written as an empty cell.
class ExportTable {
public:
    // The form without exported fields: three columns, two rows, every cell empty.
    ExportTable();

    static ExportTable build(const RecordTable& records, const ExportFieldTable& fields);

    // Rewrites the field headings after a new name or role changed; the data rows stay.
    void applyHeader(const ExportFieldTable& fields);

    std::size_t columnCount() const { return m_columns; }
    // Header row included.
    std::size_t rowCount() const { return m_cells.size() / m_columns; }
    const std::string& cell(std::size_t column, std::size_t row) const {
        return m_cells[row * m_columns + column];
    }

private:
    std::size_t m_columns = 3;
    std::vector<std::string> m_cells;
};

} // namespace exporter

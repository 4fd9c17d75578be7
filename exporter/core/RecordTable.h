#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace exporter {

// The records of one layer as texts: a row of field names, then one row per record holding the
// texts of its field values followed by the two coordinates of its feature's centre. Only the
// field columns are shown; the coordinate columns travel with the record into the export table.
class RecordTable {
public:
    // The shape of a window that has loaded nothing yet: three empty columns, one empty record.
    RecordTable();

    // F = fieldNames.size() columns and `records` records, every value and coordinate empty.
    void reset(std::vector<std::string> fieldNames, std::size_t records);

    // Empties every cell, names and coordinates included, and keeps the shape.
    void clear();

    std::size_t fieldCount() const { return m_names.size(); }
    std::size_t recordCount() const { return m_records; }

    const std::string& fieldName(std::size_t column) const { return m_names[column]; }

    // Record `record` counts from 0; column F is the first coordinate, F + 1 the second.
    const std::string& cell(std::size_t record, std::size_t column) const {
        return m_cells.empty() ? m_empty : m_cells[record * stride() + column];
    }
    const std::string& value(std::size_t record, std::size_t column) const { return cell(record, column); }
    const std::string& centerX(std::size_t record) const { return cell(record, fieldCount()); }
    const std::string& centerY(std::size_t record) const { return cell(record, fieldCount() + 1); }

    void setValue(std::size_t record, std::size_t column, std::string text);
    void setCenter(std::size_t record, std::string x, std::string y);

private:
    std::size_t stride() const { return m_names.size() + 2; }

    std::vector<std::string> m_names;
    std::size_t m_records = 0;
    // Allocated on the first write, so that a cleared table of a large layer costs nothing.
    std::vector<std::string> m_cells;
    std::string m_empty;
};

} // namespace exporter

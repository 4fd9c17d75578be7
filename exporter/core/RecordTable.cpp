/*
 * Stores a layer's records as texts in one flat vector, with fields + 2 cells per record,
 * allocated on the first write.
 */
#include "exporter/core/RecordTable.h"

#include <utility>

namespace exporter {

RecordTable::RecordTable() {
    reset(std::vector<std::string>(3), 1);
}

void RecordTable::reset(std::vector<std::string> fieldNames, std::size_t records) {
    m_names = std::move(fieldNames);
    m_records = records;
    m_cells.clear();
    // shrink_to_fit releases the memory that clear alone would keep.
    m_cells.shrink_to_fit();
}

void RecordTable::clear() {
    for (std::string& name : m_names) {
        name.clear();
    }
    m_cells.clear();
    m_cells.shrink_to_fit();
}

void RecordTable::setValue(std::size_t record, std::size_t column, std::string text) {
    if (m_cells.empty()) {
        // Worked: three fields and two records make 2 × 5 = 10 cells, each one empty until it is
        // written.
        m_cells.resize(m_records * stride());
    }
    m_cells[record * stride() + column] = std::move(text);
}

void RecordTable::setCenter(std::size_t record, std::string x, std::string y) {
    setValue(record, fieldCount(), std::move(x));
    setValue(record, fieldCount() + 1, std::move(y));
}

} // namespace exporter

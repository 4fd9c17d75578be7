#include "exporter/core/ExportTable.h"

#include "exporter/core/ExportFieldTable.h"
#include "exporter/core/RecordTable.h"

namespace exporter {

ExportTable::ExportTable() : m_cells(6) {}

ExportTable ExportTable::build(const RecordTable& records, const ExportFieldTable& fields) {
    ExportTable table;
    const std::size_t n = fields.size();
    if (n == 0) {
        return table;
    }
    table.m_columns = n + 2;
    table.m_cells.assign(table.m_columns, std::string());
    table.applyHeader(fields);
    table.m_cells[n] = "Широта";
    table.m_cells[n + 1] = "Долгота";

    // For each exported field the record columns of the same name, in column order: with
    // duplicate names the last column that holds a value wins.
    std::vector<std::vector<std::size_t>> sources(n);
    for (std::size_t c = 0; c < records.fieldCount(); ++c) {
        for (std::size_t r = 0; r < n; ++r) {
            if (records.fieldName(c) == fields.field(r).name) {
                sources[r].push_back(c);
            }
        }
    }

    std::vector<std::string> row(table.m_columns);
    for (std::size_t j = 0; j < records.recordCount(); ++j) {
        bool taken = false;
        for (std::size_t r = 0; r < n; ++r) {
            row[r].clear();
            for (std::size_t c : sources[r]) {
                const std::string& value = records.value(j, c);
                if (!value.empty() && value != "0") {
                    row[r] = value;
                    taken = true;
                }
            }
        }
        if (taken) {
            row[n] = records.centerX(j);
            row[n + 1] = records.centerY(j);
            table.m_cells.insert(table.m_cells.end(), row.begin(), row.end());
        }
    }
    // Without a taken record the table still shows one data row, empty coordinates included.
    if (table.rowCount() == 1) {
        table.m_cells.resize(2 * table.m_columns);
    }
    return table;
}

void ExportTable::applyHeader(const ExportFieldTable& fields) {
    for (std::size_t i = 0; i < fields.size() && i < m_columns; ++i) {
        m_cells[i] = fields.header(i);
    }
}

} // namespace exporter

/*
 * Shows an export table whose row 0 holds the headings. That row becomes the horizontal header,
 * and the remaining rows become the grid's rows, shifted up by one.
 */
#include "exporter/ui/ExportTableModel.h"

#include "exporter/core/ExportTable.h"

#include "platform/vcl/Text.h"

namespace exporter {

using platform::vcl::qs;

ExportTableModel::ExportTableModel(const ExportTable& table, QObject* parent)
    : GridModel(parent), m_table(table) {}

int ExportTableModel::rowCount(const QModelIndex& parent) const {
    // The heading row is not a grid row. For example, a table of 5 rows gives 4 grid rows.
    return parent.isValid() ? 0 : static_cast<int>(m_table.rowCount()) - 1;
}

int ExportTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_table.columnCount());
}

QVariant ExportTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) {
        return {};
    }
    // cell() takes the column first and then the row. Grid row r reads table row r + 1, which
    // skips the headings.
    return qs(
        m_table.cell(static_cast<std::size_t>(index.column()), static_cast<std::size_t>(index.row()) + 1));
}

QVariant ExportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return {};
    }
    // Row 0 of the table supplies the heading text for each column.
    return qs(m_table.cell(static_cast<std::size_t>(section), 0));
}

} // namespace exporter

/*
 * Shows the record table as a flat grid, with one row per record, one column per field and the
 * field names as horizontal headings. The model holds only a reference, so the table must outlive
 * it, and changes reach the view through the base's update().
 */
#include "exporter/ui/RecordTableModel.h"

#include "exporter/core/RecordTable.h"

#include "platform/vcl/Text.h"

namespace exporter {

using platform::vcl::qs;

RecordTableModel::RecordTableModel(const RecordTable& table, QObject* parent)
    : GridModel(parent), m_table(table) {}

int RecordTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_table.recordCount());
}

int RecordTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_table.fieldCount());
}

QVariant RecordTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) {
        return {};
    }
    // value() takes the row first and then the column, the reverse of ExportTable::cell().
    return qs(m_table.value(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column())));
}

QVariant RecordTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Only sections inside the field count get a heading; anything else gets an empty variant.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return {};
    }
    return qs(m_table.fieldName(static_cast<std::size_t>(section)));
}

} // namespace exporter

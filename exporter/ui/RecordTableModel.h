#pragma once

#include "exporter/ui/GridModel.h"

namespace exporter {

class RecordTable;

// sgData: the field names as the fixed row, one row per record; the coordinate columns stay hidden.
class RecordTableModel : public GridModel {
public:
    RecordTableModel(const RecordTable& table, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const RecordTable& m_table;
};

} // namespace exporter

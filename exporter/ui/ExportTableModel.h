#pragma once

#include "exporter/ui/GridModel.h"

namespace exporter {

class ExportTable;

// sgOutData: the export table's heading row as the fixed row, its data rows below.
class ExportTableModel : public GridModel {
public:
    ExportTableModel(const ExportTable& table, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const ExportTable& m_table;
};

} // namespace exporter

#pragma once

#include "exporter/ui/GridModel.h"

namespace exporter {

class ExportFieldTable;

// sgOutFields: name, new name and role of every exported field; one empty row when none is ticked.
class ExportFieldsModel : public GridModel {
public:
    ExportFieldsModel(const ExportFieldTable& table, QObject* parent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    const ExportFieldTable& m_table;
};

} // namespace exporter

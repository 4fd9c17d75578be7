/*
 * Presents the export field table to a view as three read-only columns (name, new name and type)
 * under fixed horizontal headings. The model keeps only a reference to the table, so the table
 * must outlive it, and a view sees a change only when it goes through the base's update() or
 * textsChanged().
 */
#include "exporter/ui/ExportFieldsModel.h"

#include "exporter/core/ExportFieldTable.h"

#include "platform/vcl/Text.h"

#include <array>

namespace exporter {

using platform::vcl::qs;

ExportFieldsModel::ExportFieldsModel(const ExportFieldTable& table, QObject* parent)
    : GridModel(parent), m_table(table) {}

int ExportFieldsModel::rowCount(const QModelIndex& parent) const {
    // An empty table still reports one row, so the grid keeps a blank line. For example, size 0
    // gives 1 row, and data() returns nothing for row 0 because 0 >= 0.
    return parent.isValid() ? 0 : std::max(1, static_cast<int>(m_table.size()));
}

int ExportFieldsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant ExportFieldsModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() ||
        static_cast<std::size_t>(index.row()) >= m_table.size()) {
        return {};
    }
    const ExportField& field = m_table.field(static_cast<std::size_t>(index.row()));
    switch (index.column()) {
    case 0:
        return qs(field.name);
    case 1:
        return qs(field.newName);
    // Column 2 and any higher column fall here and show the type.
    default:
        return qs(field.type);
    }
}

QVariant ExportFieldsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The headings are built once, on the first call, and are shared by every later call.
    static const std::array<QString, 3> kHeads = {QStringLiteral("Наименование"),
                                                  QStringLiteral("Новое наимен."), QStringLiteral("Тип")};
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= 3) {
        return {};
    }
    return kHeads[static_cast<std::size_t>(section)];
}

} // namespace exporter

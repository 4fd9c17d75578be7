#pragma once

#include <QAbstractTableModel>

#include <utility>

namespace exporter {

// Base of the window's read-only grid models. A model shows data that the window owns; every
// change of that data goes through update(), so the views see one reset around it, also when the
// change ends with an exception half way.
class GridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    template <class Change> void update(Change&& change) {
        struct EndReset {
            GridModel* model;
            ~EndReset() { model->endResetModel(); }
        };
        beginResetModel();
        EndReset end{this};
        std::forward<Change>(change)();
    }

    // The texts changed but not the shape.
    void textsChanged() {
        if (rowCount() > 0 && columnCount() > 0) {
            emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
        }
        if (columnCount() > 0) {
            emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
        }
    }
};

} // namespace exporter

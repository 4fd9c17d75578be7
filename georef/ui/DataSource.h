#pragma once

#include <QAbstractTableModel>
#include <QString>

#include <optional>
#include <string>
#include <vector>

class QTableView;

namespace platform::dataset {
class Record;
class Table;
} // namespace platform::dataset

namespace georef::ui {

// The link between a table and its grid: shows the table's rows in the grid, lets the operator
// edit stored fields in place, and keeps the grid's current row and the table's cursor together.
// A disabled data source shows nothing and does not follow the table's moves.
class DataSource : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        std::string field;
        int width = 0; // pixels; 0 keeps the grid's default
    };

    DataSource(platform::dataset::Table& table, std::vector<Column> columns, QTableView* grid,
               QObject* parent);
    ~DataSource() override;

    platform::dataset::Table& table() { return m_table; }
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

private:
    void tableChanged(int change);
    void followCursor();
    void gridMoved(const QModelIndex& current);
    const platform::dataset::Record& rowRecord(int row) const;

    platform::dataset::Table& m_table;
    std::vector<Column> m_columns;
    QTableView* m_grid;
    int m_listener = -1;
    bool m_enabled = true;
    bool m_cursorPending = false;
    bool m_syncing = false;
    // The row last read for the grid; the table is asked once per row, not once per cell.
    mutable int m_cachedRow = -1;
    mutable std::unique_ptr<platform::dataset::Record> m_cachedRecord;
    mutable int m_rowCount = -1;
};

} // namespace georef::ui

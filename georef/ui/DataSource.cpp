/*
 * Adapts a dataset Table to a Qt table model that feeds one grid. The constructor registers a
 * table listener and connects the grid's current-cell signal. A table change resets the model and
 * schedules one deferred followCursor, which moves the grid to the table's cursor. gridMoved moves
 * the table's cursor to the grid's row, and m_syncing keeps these two directions from feeding each
 * other. The row count and the last record read are cached, and every reset drops both.
 */
#include "georef/ui/DataSource.h"

#include "platform/dataset/Table.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Text.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTimer>

namespace georef::ui {

using platform::dataset::TableChange;

DataSource::DataSource(platform::dataset::Table& table, std::vector<Column> columns, QTableView* grid,
                       QObject* parent)
    : QAbstractTableModel(parent), m_table(table), m_columns(std::move(columns)), m_grid(grid) {
    // With no columns given, every table field is shown, in the table's order, at the grid's
    // default width.
    if (m_columns.empty()) {
        for (const auto& field : table.fields()) {
            m_columns.push_back({field.name, 0});
        }
    }
    // The listener id is kept so the destructor can remove it; the callback captures this, so it
    // must not run after the data source is gone.
    m_listener = m_table.addListener([this](TableChange change) { tableChanged(static_cast<int>(change)); });
    // setModel must come before the selectionModel() call below, because the grid makes a new
    // selection model for each model it is given.
    m_grid->setModel(this);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->setDefaultSectionSize(18);
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].width > 0) {
            m_grid->setColumnWidth(static_cast<int>(i), m_columns[i].width);
        }
    }
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { gridMoved(current); });
}

DataSource::~DataSource() {
    m_table.removeListener(m_listener);
}

void DataSource::setEnabled(bool enabled) {
    if (enabled == m_enabled) {
        return;
    }
    beginResetModel();
    m_enabled = enabled;
    // Setting the caches to -1 inside the reset makes the grid read the count and the rows from
    // the table again.
    m_cachedRow = -1;
    m_rowCount = -1;
    endResetModel();
    if (m_enabled) {
        followCursor();
    }
}

void DataSource::tableChanged(int change) {
    if (!m_enabled) {
        return;
    }
    switch (static_cast<TableChange>(change)) {
    case TableChange::Reset:
    case TableChange::Row: // a post may also have added the row
        beginResetModel();
        m_cachedRow = -1;
        m_rowCount = -1;
        endResetModel();
        break;
    case TableChange::Cursor:
        break;
    }
    // Walking a table moves its cursor once per row: the grid follows once, when the walk is over.
    if (!m_cursorPending) {
        // The flag is cleared inside the callback before followCursor runs, so a change raised
        // later schedules a new follow.
        m_cursorPending = true;
        QTimer::singleShot(0, this, [this] {
            m_cursorPending = false;
            followCursor();
        });
    }
}

void DataSource::followCursor() {
    if (!m_enabled || !m_table.active()) {
        return;
    }
    const int row = m_table.recNo();
    // A cursor position outside the rows the grid knows is ignored rather than passed to
    // setCurrentIndex.
    if (row < 0 || row >= rowCount()) {
        return;
    }
    // setCurrentIndex emits currentChanged, which reaches gridMoved; without the flag the grid's
    // move would be written back to the table.
    m_syncing = true;
    // The current column is kept; with no current cell, column() is -1, so the grid goes to column
    // 0.
    m_grid->setCurrentIndex(index(row, std::max(0, m_grid->currentIndex().column())));
    m_syncing = false;
}

void DataSource::gridMoved(const QModelIndex& current) {
    if (m_syncing || !m_enabled || !current.isValid() || !m_table.active()) {
        return;
    }
    if (m_table.recNo() != current.row()) {
        platform::vcl::guarded(m_grid, [&] { m_table.moveTo(current.row()); });
    }
}

const platform::dataset::Record& DataSource::rowRecord(int row) const {
    // Cells of one row share one record: painting five cells of row 3 reads the table once and
    // then hits the cache four times.
    if (row != m_cachedRow || !m_cachedRecord) {
        m_cachedRecord = std::make_unique<platform::dataset::Record>(m_table.rowAt(row));
        m_cachedRow = row;
    }
    return *m_cachedRecord;
}

int DataSource::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_enabled || !m_table.active()) {
        return 0;
    }
    // A negative count means unknown, so recordCount is asked once after each reset, not once per
    // call.
    if (m_rowCount < 0) {
        m_rowCount = m_table.recordCount();
    }
    return m_rowCount;
}

int DataSource::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant DataSource::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole) || index.row() >= rowCount()) {
        return {};
    }
    // A std::exception from reading the row or converting the field shows as an empty cell instead
    // of reaching Qt's painting.
    try {
        const auto& column = m_columns[static_cast<std::size_t>(index.column())];
        return platform::vcl::qs(rowRecord(index.row()).asText(column.field));
    } catch (const std::exception&) {
        return {};
    }
}

QVariant DataSource::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Horizontal && section >= 0 && section < static_cast<int>(m_columns.size())) {
        return platform::vcl::qs(m_columns[static_cast<std::size_t>(section)].field);
    }
    // The vertical header gets an empty string, so rows show no labels; an out-of-range horizontal
    // section gets no data from the model.
    return orientation == Qt::Vertical ? QVariant(QString()) : QVariant();
}

Qt::ItemFlags DataSource::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!index.isValid()) {
        return flags;
    }
    const auto& name = m_columns[static_cast<std::size_t>(index.column())].field;
    // A cell is editable only if its column names a table field that is not calculated; a column
    // naming no table field stays read-only.
    for (const auto& field : m_table.fields()) {
        if (field.name == name && !field.calculated) {
            flags |= Qt::ItemIsEditable;
        }
    }
    return flags;
}

bool DataSource::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || !m_enabled) {
        return false;
    }
    const auto& field = m_columns[static_cast<std::size_t>(index.column())].field;
    // The steps run in this order: move, edit, set the text, then post. If setting or posting
    // throws, the edit is cancelled and the exception is rethrown for guarded.
    return platform::vcl::guarded(m_grid, [&] {
        m_table.moveTo(index.row());
        m_table.edit();
        try {
            m_table.setText(field, platform::vcl::ss(value.toString()));
            m_table.post();
        } catch (...) {
            m_table.cancel();
            throw;
        }
    });
}

} // namespace georef::ui

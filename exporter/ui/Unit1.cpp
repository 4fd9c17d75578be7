/*
 * Main window of the exporter. It builds a tool bar, a map with its layer list, a field list, the
 * record grid and the two export grids, and it routes their signals to handlers wrapped in
 * guarded(). Opening a GeoSet makes the map redraw, and the draw event refills the layer list.
 * Choosing a layer lists its fields and loads its records. Ticking fields rebuilds the export
 * field table and, from it, the export table. The floating editors change a field's new name or
 * role and then rewrite the export headings, and the save button writes the export table as CSV.
 * The three models only reference m_records, m_outFields and m_outData, so every change to these
 * goes through update() or textsChanged().
 */
#include "exporter/ui/Unit1.h"

#include "exporter/core/AddressCsv.h"
#include "exporter/core/AddressFieldType.h"
#include "exporter/core/FieldValue.h"
#include "exporter/core/LayerRecords.h"
#include "exporter/ui/ExportFieldsModel.h"
#include "exporter/ui/ExportTableModel.h"
#include "exporter/ui/MapLayerRecords.h"
#include "exporter/ui/RecordTableModel.h"
#include "exporter/ui/ToolIcons.h"

#include "platform/mapcontrol/MapControl.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Text.h"

#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>
#include <utility>

namespace exporter {

namespace mc = platform::mapcontrol;
using platform::vcl::guarded;
using platform::vcl::qs;
using platform::vcl::ss;

namespace {

// The status bar is repainted every this many records or rows while a long run holds the window.
constexpr std::size_t kStatusEvery = 500;

// The status is due on every 500th step and on the last one. For example, with last = 1234 it is
// due at 500, 1000 and 1234, and step 0 is also due because 0 % 500 == 0.
bool statusDue(std::size_t step, std::size_t last) {
    return step % kStatusEvery == 0 || step == last;
}

// The grids' fixed row holds its texts 2 pixels in from the cell's edges; the style's wider
// header margin would cut the headings short in the columns' set widths.
class GridHeaderStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        // Only the header margin is overridden; every other metric comes from the base style.
        return metric == PM_HeaderMargin ? 2 : QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QTableView* makeGrid(const char* name, QWidget* parent, QStyle* headerStyle) {
    auto* grid = new QTableView(parent);
    // setStyle() does not hand ownership to the header, so one style object can serve all three
    // grids. buildPanels() parents it to the window.
    grid->horizontalHeader()->setStyle(headerStyle);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Read-only grids where the user can select one rectangular block of cells.
    grid->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid->setShowGrid(true);
    grid->verticalHeader()->hide();
    // Fixed row heights let the view place 100 000 rows without measuring them.
    grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid->verticalHeader()->setDefaultSectionSize(18);
    grid->horizontalHeader()->setDefaultSectionSize(64);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->setWordWrap(false);
    return grid;
}

QSplitter* makeSplitter(Qt::Orientation orientation, const char* name, QWidget* parent) {
    // The 10-pixel handles, together with non-collapsible children, stop any panel from being
    // dragged down to nothing.
    auto* splitter = new QSplitter(orientation, parent);
    splitter->setObjectName(QString::fromLatin1(name));
    splitter->setHandleWidth(10);
    splitter->setChildrenCollapsible(false);
    return splitter;
}

int selectedRow(const QListWidget* list) {
    const QList<QListWidgetItem*> selected = list->selectedItems();
    // Returns -1 when nothing is selected; otherwise it returns the row of the first selected
    // item.
    return selected.isEmpty() ? -1 : list->row(selected.front());
}

} // namespace

// The models are created before buildPanels() attaches them to the grids. connectHandlers() runs
// last because it needs every widget, and the grid's selection model, to exist already.
TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent), m_recordModel(new RecordTableModel(m_records, this)),
      m_outFieldsModel(new ExportFieldsModel(m_outFields, this)),
      m_outDataModel(new ExportTableModel(m_outData, this)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Halvex"));
    resize(971, 782);
    // The window's font, "MS Sans Serif" of height -11: characters 11 pixels high without the
    // leading. The column widths were chosen for it.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);
    buildToolBar();
    buildPanels();
    sbStatus = new QStatusBar(this);
    sbStatus->setObjectName(QStringLiteral("sbStatus"));
    sbStatus->setSizeGripEnabled(false);
    setStatusBar(sbStatus);
    connectHandlers();
}

TForm1::~TForm1() {
    // The editors report a focus loss while the window is torn down; nothing may run then.
    eTypes->removeEventFilter(this);
    // The views read the tables through their models; they go before the tables do.
    delete Splitter1;
}

void TForm1::buildToolBar() {
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setIconSize(QSize(16, 16));
    ToolBar1->setFixedHeight(29);
    addToolBar(Qt::TopToolBarArea, ToolBar1);
    // Creates an auto-raised button with a drawn icon, adds it to the tool bar, and returns it so
    // it can be stored in its member.
    const auto button = [this](const char* name, ToolIcon icon, const QString& hint) {
        auto* b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(toolIcon(icon));
        b->setToolTip(hint);
        b->setAutoRaise(true);
        ToolBar1->addWidget(b);
        return b;
    };
    ToolButton6 = button("ToolButton6", ToolIcon::OpenFolder, QStringLiteral("Открыть GeoSet"));
    ToolBar1->addSeparator();
    ToolButton7 = button("ToolButton7", ToolIcon::FloppyDisk, QStringLiteral("Сохранить данные в файл"));
    ToolBar1->addSeparator();
    // The four map tool buttons carry no tooltip.
    ToolButton5 = button("ToolButton5", ToolIcon::Arrow, QString());
    ToolButton1 = button("ToolButton1", ToolIcon::Hand, QString());
    ToolButton2 = button("ToolButton2", ToolIcon::ZoomOut, QString());
    ToolButton3 = button("ToolButton3", ToolIcon::ZoomIn, QString());
}

void TForm1::buildPanels() {
    // A single header style is shared by the three grids and owned by the window.
    auto* headerStyle = new GridHeaderStyle;
    headerStyle->setParent(this);
    Splitter1 = makeSplitter(Qt::Horizontal, "Splitter1", this);
    setCentralWidget(Splitter1);

    Panel1 = makeSplitter(Qt::Vertical, "Panel1", Splitter1);
    Map1 = new mc::TMap(Panel1);
    Map1->setObjectName(QStringLiteral("Map1"));
    Map1->get_Title().TitleVisible(0);
    clbLayers = new QListWidget(Panel1);
    clbLayers->setObjectName(QStringLiteral("clbLayers"));
    // The map gets 196 pixels and the layer list 500, and only the list takes extra height when
    // the window grows.
    Panel1->setSizes({196, 500});
    Panel1->setStretchFactor(1, 1);

    Panel2 = makeSplitter(Qt::Vertical, "Panel2", Splitter1);
    clbFields = new QListWidget(Panel2);
    clbFields->setObjectName(QStringLiteral("clbFields"));
    sgData = makeGrid("sgData", Panel2, headerStyle);
    sgData->setModel(m_recordModel);
    Panel2->setSizes({225, 500});
    Panel2->setStretchFactor(1, 1);

    Panel3 = new QWidget(Splitter1);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* layout = new QVBoxLayout(Panel3);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter5 = makeSplitter(Qt::Vertical, "Splitter5", Panel3);
    layout->addWidget(Splitter5);
    sgOutFields = makeGrid("sgOutFields", Splitter5, headerStyle);
    sgOutFields->setModel(m_outFieldsModel);
    sgOutFields->setColumnWidth(0, 85);
    sgOutFields->setColumnWidth(1, 83);
    sgOutFields->setColumnWidth(2, 100);
    sgOutData = makeGrid("sgOutData", Splitter5, headerStyle);
    sgOutData->setModel(m_outDataModel);
    Splitter5->setSizes({225, 500});
    Splitter5->setStretchFactor(1, 1);

    // The editors float over the export field table, outside the panel's layout.
    cbTypes = new QComboBox(Panel3);
    cbTypes->setObjectName(QStringLiteral("cbTypes"));
    // The combo's items are the address field types, in the order they are listed.
    for (std::string_view type : kAddressFieldTypes) {
        cbTypes->addItem(qs(type));
    }
    cbTypes->setFixedWidth(113);
    cbTypes->hide();
    eTypes = new QLineEdit(Panel3);
    eTypes->setObjectName(QStringLiteral("eTypes"));
    eTypes->setFixedWidth(113);
    eTypes->hide();
    eTypes->installEventFilter(this);

    // Of the 971-pixel window width, the left panel gets 361 and the right panel 279. The middle
    // gets 971 - 361 - 279 - 20 = 311, where 20 covers the two 10-pixel handles. Only the middle
    // panel stretches.
    Splitter1->setSizes({361, 971 - 361 - 279 - 20, 279});
    Splitter1->setStretchFactor(1, 1);
}

void TForm1::connectHandlers() {
    // Each button's clicked signal calls a member handler inside guarded().
    const auto on = [this](QToolButton* button, void (TForm1::*handler)()) {
        connect(button, &QToolButton::clicked, this,
                [this, handler] { guarded(this, [&] { (this->*handler)(); }); });
    };
    on(ToolButton6, &TForm1::ToolButton6Click);
    on(ToolButton7, &TForm1::ToolButton7Click);
    on(ToolButton5, &TForm1::ToolButton5Click);
    on(ToolButton1, &TForm1::ToolButton1Click);
    on(ToolButton2, &TForm1::ToolButton2Click);
    on(ToolButton3, &TForm1::ToolButton3Click);

    connect(Map1, &mc::TMap::MapDraw, this,
            [this](QObject* sender, int flag) { guarded(this, [&] { Map1MapDraw(sender, flag); }); });
    // A click on an item's check box toggles the mark and then reports a click on the item as
    // well; that click is the toggle's, not a choice of the item, and goes no further.
    const auto checkToggled = [this] {
        // The flag is cleared again on the next turn of the event loop. If no item click follows
        // the toggle, a later genuine click is therefore not swallowed.
        m_checkToggled = true;
        QTimer::singleShot(0, this, [this] { m_checkToggled = false; });
    };
    const auto itemClick = [this](void (TForm1::*handler)()) {
        return [this, handler] {
            // std::exchange reads the flag and clears it in one step, so only the click that
            // directly follows a toggle is dropped.
            if (!std::exchange(m_checkToggled, false)) {
                guarded(this, [&] { (this->*handler)(); });
            }
        };
    };
    connect(clbLayers, &QListWidget::itemChanged, this, [this, checkToggled](QListWidgetItem* item) {
        checkToggled();
        // Toggling a layer's mark changes that layer's visibility on the map.
        guarded(this, [&] { clbLayersClickCheck(item); });
    });
    connect(clbLayers, &QListWidget::itemClicked, this, itemClick(&TForm1::clbLayersClick));
    connect(clbFields, &QListWidget::itemChanged, this, [this, checkToggled] {
        checkToggled();
        // Ticking or unticking a field rebuilds both export tables.
        guarded(this, [&] { clbFieldsClick(); });
    });
    connect(clbFields, &QListWidget::itemClicked, this, itemClick(&TForm1::clbFieldsClick));
    // Moving the selection with the keys counts as a click on the item it lands on. A mouse moves
    // the selection while its button is down and reports the click on release instead.
    const auto keyMove = [this](QListWidget* list, void (TForm1::*handler)()) {
        connect(list, &QListWidget::itemSelectionChanged, this, [this, list, handler] {
            // Handles only a selection moved by the keyboard: the list has focus, no mouse button
            // is down and something is selected. Without this check, a mouse click would run the
            // handler twice, once here and once on release.
            if (list->hasFocus() && QGuiApplication::mouseButtons() == Qt::NoButton &&
                !list->selectedItems().isEmpty()) {
                guarded(this, [&] { (this->*handler)(); });
            }
        });
    };
    keyMove(clbLayers, &TForm1::clbLayersClick);
    keyMove(clbFields, &TForm1::clbFieldsClick);
    // The grid's selection model exists only after setModel() in buildPanels(). Moving the current
    // cell places the matching editor over it.
    connect(sgOutFields->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) {
                    guarded(this, [&] { sgOutFieldsSelectCell(current.column(), current.row()); });
                }
            });
    // activated fires only on the user's choice, never on the setCurrentIndex() call in
    // sgOutFieldsSelectCell().
    connect(cbTypes, &QComboBox::activated, this, [this] { guarded(this, [&] { cbTypesChange(); }); });
}

void TForm1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // A spontaneous show comes from the window system, for example restoring a minimised window.
    // Only the show requested by the application fills the export tables.
    if (!event->spontaneous()) {
        guarded(this, [&] { FillOutFields(); });
    }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == eTypes && event->type() == QEvent::FocusOut) {
        // Switching to another application is no exit from the edit box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A focus loss to a popup or to another window leaves the edit open; any other focus loss
        // commits the text.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            guarded(this, [&] { eTypesExit(); });
        }
    }
    // The event always continues to the default handling; the filter never consumes it.
    return QMainWindow::eventFilter(watched, event);
}

// The immediate repaint lets the status bar update while a long load or save keeps the event loop
// from painting.
void TForm1::setStatus(const QString& text, bool repaintNow) {
    sbStatus->showMessage(text);
    if (repaintNow) {
        sbStatus->repaint();
    }
}

// ---- layer list and records -------------------------------------------------------------------

void TForm1::FillLayerList() {
    // Blocking the list's signals keeps the rebuild, including clearing the selection, from
    // reaching the handlers set up in connectHandlers().
    const QSignalBlocker blocker(clbLayers);
    clbLayers->clear();
    mc::Layers layers = Map1->get_Layers();
    const int count = layers.LayerCount();
    // Layer i of the map becomes list row i - 1. clbLayersClickCheck() and clbLayersClick() map
    // the row back with + 1.
    for (int i = 1; i <= count; ++i) {
        const mc::Layer layer = layers.LayerItem(i);
        auto* item = new QListWidgetItem(qs(ansiText(layer.LayerName())));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(layer.LayerVisible() ? Qt::Checked : Qt::Unchecked);
        clbLayers->addItem(item);
    }
}

void TForm1::clbLayersClickCheck(QListWidgetItem* item) {
    // A row of -1 means the item is not in the list, and then nothing is done. Row k maps to map
    // layer k + 1.
    const int k = clbLayers->row(item);
    if (k < 0) {
        return;
    }
    // The map redraws, and its draw event rebuilds the list with the new marks.
    Map1->get_Layers().LayerItem(k + 1).LayerVisible(item->checkState() == Qt::Checked ? -1 : 0);
}

void TForm1::clbLayersClick() {
    // The field list is cleared first, so nothing from the previous layer remains if no layer is
    // selected.
    clbFields->clear();
    const int selected = selectedRow(clbLayers);
    if (selected < 0) {
        return;
    }
    const mc::Layer layer = Map1->get_Layers().LayerItem(selected + 1);
    // A dataset is added only to read the layer's field names. LoadLayerData() adds its own, and
    // the call after it removes all datasets from the map again.
    const mc::DataSet dataSet = Map1->get_DataSets().DataSetsAdd(mc::kDataSetTypeLayer, layer);
    const mc::Fields fields = dataSet.DataSetFields();
    const int count = fields.CollectionCount();
    for (int c = 1; c <= count; ++c) {
        // As the record table names the field: the export matches the two texts exactly.
        auto* item = new QListWidgetItem(qs(ansiText(fields.CollectionItem(c).FieldName())));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        clbFields->addItem(item);
    }
    LoadLayerData();
    Map1->get_DataSets().DataSetsRemoveAll();
}

void TForm1::LoadLayerData() {
    // The records are cleared, and the empty grid repainted, before the early return. A layer
    // without fields, or no selection at all, therefore leaves an empty grid.
    m_recordModel->update([&] { m_records.clear(); });
    sgData->repaint();
    const int selected = selectedRow(clbLayers);
    if (selected < 0 || clbFields->count() == 0) {
        return;
    }
    const mc::Layer layer = Map1->get_Layers().LayerItem(selected + 1);
    MapLayerRecords source(Map1->get_DataSets().DataSetsAdd(mc::kDataSetTypeLayer, layer),
                           layer.LayerFeatures());
    m_recordModel->update([&] {
        loadRecords(source, m_records, [&](std::size_t j, std::size_t n) {
            // The first record is always reported, as well as every 500th record and the last one.
            // For example, with n = 1200 the status shows 1, 500, 1000 and 1200.
            if (statusDue(j, n) || j == 1) {
                setStatus(QStringLiteral("Загрузка записи %1 из %2").arg(j).arg(n), true);
            }
        });
    });
    Map1->get_DataSets().DataSetsRemoveAll();
    // The export tables are rebuilt against the newly loaded records, using whatever fields are
    // ticked now.
    FillOutFields();
    setStatus(QStringLiteral("Загружено%1").arg(m_records.recordCount()));
}

// ---- export fields, export table and the file --------------------------------------------------

void TForm1::FillOutFields() {
    // Ticked field names are collected in list order, which sets the order of the export fields.
    std::vector<std::string> ticked;
    for (int i = 0; i < clbFields->count(); ++i) {
        const QListWidgetItem* item = clbFields->item(i);
        if (item->checkState() == Qt::Checked) {
            ticked.push_back(ss(item->text()));
        }
    }
    m_outFieldsModel->update([&] { m_outFields.fill(ticked); });
    // The export field table is filled first because the export table is built from it.
    FillOutData();
}

void TForm1::FillOutData() {
    // The whole export table is replaced inside one reset of its model.
    m_outDataModel->update([&] { m_outData = ExportTable::build(m_records, m_outFields); });
}

void TForm1::applyHeader() {
    // Only the heading texts change here, not the shape. textsChanged() is used instead of a
    // reset, so the view keeps its scroll position and selection.
    m_outData.applyHeader(m_outFields);
    m_outDataModel->textsChanged();
}

bool TForm1::hasCurrentField() const {
    // This is false for the blank placeholder row shown when no field is ticked, because the row
    // is then 0 and the size is 0.
    return m_outFieldsRow >= 0 && static_cast<std::size_t>(m_outFieldsRow) < m_outFields.size();
}

void TForm1::sgOutFieldsSelectCell(int column, int row) {
    // The row is recorded even for column 0, so later edits know which field is current.
    m_outFieldsRow = row;
    if (column != 1 && column != 2) {
        eTypes->hide();
        cbTypes->hide();
        return;
    }
    const QModelIndex cell = m_outFieldsModel->index(row, column);
    const QRect inGrid = sgOutFields->visualRect(cell);
    const QPoint topLeft = sgOutFields->viewport()->mapTo(Panel3, inGrid.topLeft());
    // Cell rectangle as left, top, right, bottom (right and bottom exclusive), widened a little.
    const int left = topLeft.x() + 2;
    const int top = topLeft.y() + 2;
    const int right = topLeft.x() + inGrid.width() + 5;
    const QString text = cell.data().toString();
    if (column == 1) {
        const int bottom = topLeft.y() + inGrid.height() + 5;
        // The fixed width is reset first; otherwise the earlier fixed width of 113 would clamp the
        // width given to setGeometry().
        eTypes->setFixedWidth(right - left);
        eTypes->setGeometry(left, top, right - left, bottom - top);
        eTypes->setText(text);
        eTypes->show();
        eTypes->raise();
        cbTypes->hide();
        // The line edit takes the focus, so leaving it later commits the text through
        // eventFilter() and eTypesExit().
        eTypes->setFocus(Qt::OtherFocusReason);
    } else {
        const int bottom = topLeft.y() + inGrid.height();
        cbTypes->setFixedWidth(right - left);
        cbTypes->setGeometry(left, top, right - left,
                             std::max(bottom - top, cbTypes->minimumSizeHint().height()));
        // The match is exact and case-sensitive. A type not in the list gives -1, which leaves the
        // combo with no current item.
        cbTypes->setCurrentIndex(cbTypes->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
        cbTypes->show();
        cbTypes->raise();
        eTypes->hide();
        cbTypes->setFocus(Qt::OtherFocusReason);
    }
}

void TForm1::cbTypesChange() {
    // The empty row shown without ticked fields is no field: a role chosen there goes nowhere.
    if (cbTypes->isHidden() || !hasCurrentField()) {
        return;
    }
    // The new role is stored, shown in the field grid, and then written into the export table's
    // headings.
    m_outFields.setType(static_cast<std::size_t>(m_outFieldsRow), ss(cbTypes->currentText()));
    m_outFieldsModel->textsChanged();
    applyHeader();
}

void TForm1::eTypesExit() {
    // A focus loss reported while the editor is already hidden, or with no real field current,
    // writes nothing.
    if (eTypes->isHidden() || !hasCurrentField()) {
        return;
    }
    m_outFields.setNewName(static_cast<std::size_t>(m_outFieldsRow), ansiText(ss(eTypes->text())));
    m_outFieldsModel->textsChanged();
    applyHeader();
}

void TForm1::SaveOutData() {
    platform::vcl::FileDialogRequest request;
    request.filter = QStringLiteral("CSV|*.csv");
    request.defaultExt = QStringLiteral("csv");
    request.mustExist = false;
    // The save dialog does not ask before overwriting an existing file.
    request.promptOverwrite = false;
    const std::optional<QString> path = platform::vcl::dialogs().saveFile(this, request);
    if (!path) {
        return;
    }
    // This counts the export table's rows minus its heading row. For example, 101 rows give a
    // saved count of 100.
    const std::size_t last = m_outData.rowCount() - 1;
    saveAddressCsv(std::filesystem::path(ss(*path)), m_outData, [&](std::size_t r, std::size_t m) {
        // Row 0 is always reported, as well as every 500th row and the last one.
        if (statusDue(r, m) || r == 0) {
            setStatus(QStringLiteral("Сохранение строки %1 из %2").arg(r).arg(m), true);
        }
    });
    setStatus(QStringLiteral("Сохранено %1 строк").arg(last));
}

// ---- tool bar, map and field list --------------------------------------------------------------

void TForm1::ToolButton6Click() {
    platform::vcl::FileDialogRequest request;
    request.filter = QStringLiteral("GeoSet|*.gst");
    request.defaultExt = QStringLiteral("gst");
    const std::optional<QString> path = platform::vcl::dialogs().openFile(this, request);
    if (path) {
        // The control loads and redraws; its draw event refills the layer list.
        Map1->GeoSet(ss(*path));
    }
}

void TForm1::ToolButton7Click() {
    SaveOutData();
}

// Sets the map's mouse pointer first and then its current tool. Each of the four tool buttons
// passes its own matching pair.
void TForm1::setTool(int pointer, int tool) {
    Map1->MousePointer(pointer);
    Map1->CurrentTool(tool);
}

void TForm1::ToolButton5Click() {
    setTool(mc::kPointerArrow, mc::kToolArrow);
}

void TForm1::ToolButton1Click() {
    setTool(mc::kPointerPan, mc::kToolPan);
}

void TForm1::ToolButton2Click() {
    setTool(mc::kPointerZoomOut, mc::kToolZoomOut);
}

void TForm1::ToolButton3Click() {
    setTool(mc::kPointerZoomIn, mc::kToolZoomIn);
}

void TForm1::Map1MapDraw(QObject* /*sender*/, int /*flag*/) {
    // The sender and flag are not used; every draw rebuilds the layer list, taking the marks from
    // the layers' current visibility.
    FillLayerList();
}

void TForm1::clbFieldsClick() {
    // A click on a field rebuilds both export tables from the ticked fields.
    FillOutFields();
}

} // namespace exporter

/*
 * Creates the window's pages, tables and data links, and runs its commands: loading a map,
 * importing a route, running and saving the grid fit, and clearing points. The map state, the
 * tables and the route import are owned here; the constructor sets the calculated-field callback
 * before opening the tables and creates the grid links only after they are open, and the
 * destructor undoes the links before the tables go. Loading a map fills the parameter fields,
 * enables the route and fit buttons, and refreshes the tie points, whose PX, PY and Error fields
 * Table1CalcFields computes from the current map. The PanelHost methods let the map panel walk the
 * route and tie-point tables, pick a route point near a pixel and append new rows.
 */
#include "georef/ui/Mainf.h"

#include "georef/core/FitRun.h"
#include "georef/core/GridProjection.h"
#include "georef/core/GridSaving.h"
#include "georef/core/MapLoading.h"
#include "georef/core/MapState.h"
#include "georef/core/RouteImport.h"
#include "georef/core/Tables.h"
#include "georef/ui/DataSource.h"
#include "georef/ui/DbNavigator.h"
#include "georef/ui/FitImage.h"
#include "georef/ui/WaitCursor.h"
#include "georef/ui/WindowFitView.h"

#include "platform/dataset/Table.h"
#include "platform/odbc/Odbc.h"
#include "platform/vcl/Convert.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace georef::ui {

using platform::dataset::Compare;
using platform::dataset::Condition;
using platform::vcl::qs;
using platform::vcl::ss;

namespace {

// A field shows the start of its text, as the class library's edit does after its text is set
// (a long coordinate would otherwise show its last digits).
void showStart(QLineEdit* edit, const QString& text) {
    edit->setText(text);
    edit->setCursorPosition(0);
}

// Combines the date of one picker with the time of the other into a route time bound.
std::int32_t timeBound(const QDateEdit* date, const QTimeEdit* time) {
    const QDate d = date->date();
    const QTime t = time->time();
    return georef::routeTimeBound(d.year(), d.month(), d.day(), 0, t.hour(), t.minute(), t.second());
}

} // namespace

TMainW::TMainW(QWidget* parent)
    : QWidget(parent), m_map(std::make_unique<georef::MapState>()),
      m_tables(std::make_unique<georef::Tables>()), m_routeImport(std::make_unique<georef::RouteImport>()) {
    setObjectName("MainW");
    setWindowTitle("Привязка карт");
    move(123, 138);
    resize(1006, 762);
    setFont(QFont("MS Sans Serif", 8));
    // The fitting view gets this window.
    m_fitView = std::make_unique<WindowFitView>(*this);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setDocumentMode(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl1);
    TabSheet2 = makeParametersPage();
    TabSheet1 = makeMapPage();
    TabSheet3 = makePointsPage();
    TabSheet4 = makeFitPage();
    PageControl1->addTab(TabSheet2, "Параметры карты");
    PageControl1->addTab(TabSheet1, "Карта");
    PageControl1->addTab(TabSheet3, "Точки");
    PageControl1->addTab(TabSheet4, "Расчеты");
    // The window opens on the "Карта" page.
    PageControl1->setCurrentIndex(1);

    fillDataSources();
    // Set before open, so the rows read when the tables open already get their calculated fields.
    m_tables->Table1.setOnCalcFields([this](platform::dataset::Record& row) { Table1CalcFields(row); });
    // A table that cannot be opened throws here, before any data source or connection exists.
    m_tables->open();
    DataSource1 = new DataSource(m_tables->Table1,
                                 {{"ID", 0},
                                  {"AbsPixelX", 0},
                                  {"AbsPixelY", 0},
                                  {"PX", 0},
                                  {"PY", 0},
                                  {"DX", 173},
                                  {"DY", 196},
                                  {"Error", 0}},
                                 DBGrid1, this);
    DataSource2 = new DataSource(m_tables->Table2, {}, DBGrid2, this);
    DBNavigator1->setDataSource(DataSource1);
    // Manual route points get times -1, -2, -3 and so on, counting down from here.
    NextManualTime = -1;
    connectHandlers();
}

TMainW::~TMainW() {
    FormClose();
    // The grids' links to the tables go before the tables do; the widgets go after.
    DBNavigator1->setDataSource(nullptr);
    delete DataSource1;
    delete DataSource2;
    DataSource1 = DataSource2 = nullptr;
    // Members are destroyed after this body and child widgets after them, so the panel outlives
    // m_map; clearing its pointer leaves it holding none to a freed map.
    MapPanel->setMap(nullptr);
}

platform::dataset::Table& TMainW::Table1() {
    return m_tables->Table1;
}

platform::dataset::Table& TMainW::Table2() {
    return m_tables->Table2;
}

void TMainW::fillDataSources() {
    ComboBox2->clear();
    for (const std::string& name : platform::odbc::dataSourceNames()) {
        ComboBox2->addItem(qs(name));
    }
    // Index -1 leaves no data source chosen, so the combo text is empty until the user picks one.
    ComboBox2->setCurrentIndex(-1);
}

void TMainW::FormClose() {
    if (m_closed) {
        return;
    }
    m_closed = true;
    m_routeImport->close();
    m_tables->close();
}

void TMainW::Button1Click() {
    platform::vcl::FileDialogRequest request;
    request.filter = "inf-файл|*.inf";
    request.defaultExt = "inf";
    request.mustExist = false;
    const std::optional<QString> chosen = platform::vcl::dialogs().openFile(this, request);
    if (!chosen) {
        return;
    }
    georef::MapLoadResult loaded = georef::loadMap(std::filesystem::path(chosen->toStdString()));
    // A message can come with a usable map as well as with a rejected one; only rejection stops
    // the load.
    if (!loaded.message.empty()) {
        platform::vcl::MessageBox(qs(loaded.message), georef::kLoadCaption, platform::vcl::MessageIcon::Stop,
                                  this);
    }
    if (loaded.rejected) {
        return;
    }
    *m_map = std::move(loaded.state);
    const georef::MapState& map = *m_map;
    showStart(Edit(41), qs(loaded.title));
    showStart(Edit(42), qs(map.SheetPathPrefix));
    showStart(Edit(5), QString::number(map.OverlapX));
    showStart(Edit(6), QString::number(map.OverlapY));
    // back() reads the last element, so loadMap must fill these vectors; back() on an empty vector
    // is undefined.
    showStart(Edit(7), QString::number(map.LastSheetX.back()));
    showStart(Edit(8), QString::number(map.LastSheetY.back()));
    showStart(Edit(1), QString::number(map.MapWidth.back()));
    showStart(Edit(2), QString::number(map.MapHeight.back()));
    showStart(Edit(3), QString::number(map.SheetWidth.back()));
    showStart(Edit(4), QString::number(map.SheetHeight.back()));
    if (loaded.gridRead) {
        struct CornerField {
            std::int32_t i;
            std::int32_t j;
            int lonEdit;
            int latEdit;
        };
        // Grid nodes map to corners with i growing east and j growing north: (0,0) is south-west,
        // (NodesX-1, NodesY-1) north-east; with NodesX=5 and NodesY=3 the north-east node is
        // (4,2). The whole value goes to the degree field, and the minute and second fields keep
        // their text.
        const CornerField corners[] = {
            {0, 0, 15, 16},
            {0, map.NodesY - 1, 9, 12},
            {map.NodesX - 1, map.NodesY - 1, 21, 22},
            {map.NodesX - 1, 0, 27, 28},
        };
        for (const CornerField& c : corners) {
            showStart(Edit(c.lonEdit), qs(platform::vcl::FloatToStr(map.GridLon(c.i, c.j))));
            showStart(Edit(c.latEdit), qs(platform::vcl::FloatToStr(map.GridLat(c.i, c.j))));
        }
        // A fitting run needs a grid, so "Старт" is enabled only when one was read.
        Button4->setEnabled(true);
    }
    // Gives the map page its shown size before the panel lays out the new map.
    layOutMapPage();
    MapPanel->ShowNewMap();
    // Re-reads the tie points so that PX, PY and Error are computed against the new map.
    Table1().refresh();
    Button2->setEnabled(true);
}

void TMainW::Button2Click() {
    georef::RouteQueryInput input;
    input.deviceNumber = ss(Edit(34)->text());
    input.formatIndex = ComboBox1->currentIndex();
    input.orgCode = ss(Edit(40)->text());
    input.satellites = ss(Edit(44)->text());
    input.pdop = ss(Edit(45)->text());
    input.speedAboveZero = CheckBox2->isChecked();
    input.startSecond = timeBound(DateTimePicker5, DateTimePicker6);
    input.endSecond = timeBound(DateTimePicker7, DateTimePicker8);
    WaitCursor wait;
    // The route grid stops following the table while the rows are copied.
    const bool shown = DataSource2->enabled();
    DataSource2->setEnabled(false);
    struct Restore {
        DataSource* source;
        bool shown;
        ~Restore() { source->setEnabled(shown); }
    } restore{DataSource2, shown};
    // The data source name is the combo text, which stays empty while no source is chosen.
    m_routeImport->run(ss(ComboBox2->currentText()), input, Table2(), *m_map);
}

void TMainW::ComboBox1Change() {
    const bool enabled = georef::orgCodeEnabled(ComboBox1->currentIndex());
    Edit(40)->setEnabled(enabled);
    Label29->setEnabled(enabled);
    if (!enabled) {
        // Clears the organisation code when the field is disabled, so Button2Click does not send a
        // value the user cannot see.
        Edit(40)->clear();
    }
}

void TMainW::Button7Click() {
    // Recomputes the pixel fields of the route rows for the current map before repainting.
    georef::refreshRoutePixels(Table2(), *m_map);
    MapPanel->Paint();
}

void TMainW::Button8Click() {
    // Removes the route points without asking, unlike the tie points below.
    Table2().emptyTable();
    MapPanel->Paint();
}

void TMainW::Button9Click() {
    if (platform::vcl::Confirm("Удалить ВСЕ точки?!!", kConfirmCaption, this)) {
        Table1().emptyTable();
    }
}

// Reads the fitting parameters and the corner fields as text; the edit numbers match the corner
// table on the parameters page.
georef::FitRunTexts TMainW::fitRunTexts() const {
    const auto text = [this](int number) { return ss(Edit(number)->text()); };
    const auto corner = [&](int lonD, int lonM, int lonS, int latD, int latM, int latS) {
        return georef::FitCornerTexts{text(lonD), text(lonM), text(lonS), text(latD), text(latM), text(latS)};
    };
    georef::FitRunTexts texts;
    texts.eps = text(35);
    texts.epsMin = text(38);
    texts.levels = text(33);
    texts.extraX = text(36);
    texts.extraY = text(37);
    texts.southWest = corner(15, 17, 19, 16, 18, 20);
    texts.southEast = corner(27, 29, 31, 28, 30, 32);
    texts.northWest = corner(9, 10, 11, 12, 13, 14);
    texts.northEast = corner(21, 23, 25, 22, 24, 26);
    return texts;
}

void TMainW::Button4Click() {
    const georef::FitRunTexts texts = fitRunTexts();
    // The filter is switched off so that every tie point is read, not only those matched by an
    // earlier filter.
    Table1().setFiltered(false);
    const std::vector<georef::TiePoint> points = georef::readTiePoints(Table1());
    // Whatever the run drew since its last frame is shown when it ends, also when it fails.
    struct Flush {
        WindowFitView& view;
        ~Flush() { view.flush(); }
    } flush{*m_fitView};
    const georef::FitRunResult result = georef::runGridFit(*m_map, points, texts, m_fitView.get());
    // When the run did not start, the tables are not refreshed and "Сохранить" stays as it was.
    if (!result.started) {
        return;
    }
    // Both tables are re-read after the run, so the grids show their rows against the fitted map.
    Table1().refresh();
    Table2().refresh();
    // One append of all lines: the memo lays itself out once instead of once a line.
    std::string lines;
    for (const std::string& line : result.gridLines) {
        // A newline goes between lines only, not before the first or after the last: "a" and "b"
        // give "a\nb".
        lines += lines.empty() ? "" : "\n";
        lines += line;
    }
    if (!result.gridLines.empty()) {
        Memo1->appendPlainText(qs(lines));
    }
    Button3->setEnabled(true);
}

void TMainW::Button3Click() {
    if (!platform::vcl::Confirm("Сохранить?", kConfirmCaption, this)) {
        return;
    }
    georef::saveGrid(*m_map);
}

// Fills the calculated fields of a tie-point row: zeros while there is no panel, no paint mode or
// no map; empty fields when the grid cannot place the position; otherwise the predicted pixel and
// its distance from the marked pixel.
void TMainW::Table1CalcFields(platform::dataset::Record& row) {
    std::int32_t px = 0;
    std::int32_t py = 0;
    if (MapPanel == nullptr || MapPanel->PaintMode == 0 || !m_map->hasMap()) {
        row.setInteger("PX", 0);
        row.setInteger("PY", 0);
        row.setInteger("Error", 0);
        return;
    }
    if (!georef::GeoToPixel(*m_map, row.asFloat("DX"), row.asFloat("DY"), px, py)) {
        // A position the grid cannot place has no prediction: the fields stay empty.
        row.clear("PX");
        row.clear("PY");
        row.clear("Error");
        return;
    }
    row.setInteger("PX", px);
    row.setInteger("PY", py);
    const double dx = static_cast<double>(row.asInteger("AbsPixelX")) - px;
    const double dy = static_cast<double>(row.asInteger("AbsPixelY")) - py;
    // Distance truncated to a whole pixel: marked (110, 50) and predicted (107, 46) give dx=3,
    // dy=4 and Error=5. The cap at the largest int32 keeps the cast in range.
    row.setInteger("Error", static_cast<std::int32_t>(std::min(std::sqrt(dx * dx + dy * dy), 2147483647.0)));
}

void TMainW::forEachRoutePoint(const std::function<void(const RouteMarkerRow&)>& draw) {
    platform::dataset::Table& table = Table2();
    if (table.isEmpty()) {
        return;
    }
    // Walks the table's own cursor, which is left at the end.
    for (table.first(); !table.eof(); table.next()) {
        draw({table.asInteger("PixelX"), table.asInteger("PixelY"), table.asInteger("Course")});
    }
}

void TMainW::forEachTiePoint(const std::function<void(const TiePointRow&)>& draw) {
    platform::dataset::Table& table = Table1();
    for (table.first(); !table.eof(); table.next()) {
        draw({table.asInteger("ID"), table.asInteger("AbsPixelX"), table.asInteger("AbsPixelY"),
              table.asInteger("PX"), table.asInteger("PY")});
    }
}

std::optional<RoutePick> TMainW::pickRoutePoint(std::int32_t px, std::int32_t py, std::int32_t r) {
    platform::dataset::Table& table = Table2();
    // The bounds are strict, so px=100 and r=5 match PixelX 96 to 104.
    table.setFilter({{"PixelX", Compare::Greater, static_cast<double>(px) - r},
                     {"PixelX", Compare::Less, static_cast<double>(px) + r},
                     {"PixelY", Compare::Greater, static_cast<double>(py) - r},
                     {"PixelY", Compare::Less, static_cast<double>(py) + r}});
    std::optional<RoutePick> pick;
    table.setFiltered(true);
    try {
        // The last matching row in table order is the one picked.
        table.last();
        if (table.recordCount() > 0) {
            pick = RoutePick{table.asInteger("VehicleID"), table.asFloat("PositionX"),
                             table.asFloat("PositionY")};
        }
    } catch (...) {
        // The filter is removed before the error passes on, so later reads see the whole table.
        table.setFiltered(false);
        throw;
    }
    table.setFiltered(false);
    // After the search the cursor goes back to the first row of the unfiltered table.
    table.first();
    return pick;
}

void TMainW::appendTiePoint(std::int32_t absX, std::int32_t absY, double lon, double lat) {
    platform::dataset::Table& table = Table1();
    std::int32_t id = 1;
    // Takes the smallest free ID starting at 1: with IDs 1, 2 and 4 present the new point gets 3.
    while (table.locate("ID", id)) {
        ++id;
    }
    table.append();
    try {
        table.setInteger("ID", id);
        table.setInteger("AbsPixelX", absX);
        table.setInteger("AbsPixelY", absY);
        table.setFloat("DX", lon);
        table.setFloat("DY", lat);
        table.post();
    } catch (...) {
        // Drops the half-filled row so that the table leaves insert mode, then passes the error
        // on.
        table.cancel();
        throw;
    }
}

void TMainW::appendManualRoutePoint(std::int32_t px, std::int32_t py) {
    double lon = 0;
    double lat = 0;
    // lon and lat start at 0 and are filled from the pixel position through the map grid.
    georef::PixelToGeo(*m_map, px, py, lon, lat);
    platform::dataset::Table& table = Table2();
    table.append();
    try {
        // Every manual point gets vehicle 1 and the next negative time.
        table.setInteger("VehicleID", 1);
        table.setInteger("GMTime", NextManualTime);
        table.setFloat("PositionX", lon);
        table.setFloat("PositionY", lat);
        table.setInteger("PixelX", px);
        table.setInteger("PixelY", py);
        table.post();
    } catch (...) {
        table.cancel();
        throw;
    }
    // Counted down only after the row is posted, so a failed append uses no time value.
    --NextManualTime;
}

} // namespace georef::ui

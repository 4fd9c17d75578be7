/*
 * Drives the main window TForm1 end to end through Qt. Each test writes fixture GeoSets to a
 * temporary directory, answers the file dialogs through DialogRecorder, and clicks or types into
 * the layer list, the field list, the export field grid and the tool buttons. It then checks the
 * grids, the status bar, the map control and the bytes of the saved CSV. The usual order is: open
 * a GeoSet with ToolButton6, click a layer to load its records, tick fields to build the export
 * fields, edit names and roles in sgOutFields, and save with ToolButton7. The file holds code page
 * 1251, with ";" between cells and a bare "\r" after each row.
 */
#include "exporter/ui/Unit1.h"

#include "platform/mapcontrol/MapControl.h"
#include "platform/vcl/Cp1251.h"
#include "testing/DialogRecorder.h"
#include "testing/GeoSetBuilder.h"
#include "testing/NumericLocale.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace {

using exporter::TForm1;
using testing_support::FieldKind;
using testing_support::FixtureFeature;

// Layer 1 "Дома": buildings as points with a street, a house number (one "0", one null), a real
// and an integer; layer 2 "Улицы": one street line.
testing_support::FixtureGeoSet town() {
    // The second building has a null street and a "0" house number, so an export of those two
    // fields drops it; only the first building has a date.
    testing_support::FixtureGeoSet geoset;
    geoset.name = "Городок";
    testing_support::FixtureTable houses;
    houses.file = "houses.tab";
    houses.description = "Дома";
    houses.fields = {{"Улица", FieldKind::Char, 32},
                     {"Дом", FieldKind::Char, 8},
                     {"Площадь", FieldKind::Float},
                     {"Этажей", FieldKind::Integer},
                     {"Сдан", FieldKind::Date}};
    houses.features = {
        FixtureFeature{"POINT (37.6 55.75)",
                       "",
                       {std::string("Ленина"), std::string("12/1"), 120.5, std::int64_t{5},
                        testing_support::FixtureDate{2001, 2, 3}}},
        FixtureFeature{
            "POINT (37.61 55.76)", "", {std::monostate{}, std::string("0"), 80.25, std::int64_t{0}}},
        FixtureFeature{
            "POINT (37.625 55.5)", "", {std::string("Мира"), std::monostate{}, 99.0, std::int64_t{2}}},
    };
    testing_support::FixtureTable streets;
    streets.file = "streets.tab";
    streets.description = "Улицы";
    streets.fields = {{"Название", FieldKind::Char, 32}};
    streets.features = {FixtureFeature{"LINESTRING (37.59 55.74,37.63 55.77)", "", {std::string("Ленина")}}};
    geoset.tables = {houses, streets};
    return geoset;
}

bool waitFor(const std::function<bool()>& condition) {
    // Runs the event loop for up to 5000 ms until the condition holds; false means the wait timed
    // out.
    return QTest::qWaitFor(condition, 5000);
}

// Column first, then row, the same order ExportTable uses.
QString cell(QTableView* grid, int column, int row) {
    return grid->model()->index(row, column).data().toString();
}

QString head(QTableView* grid, int column) {
    return grid->model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

QStringList headRow(QTableView* grid) {
    QStringList heads;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        heads << head(grid, c);
    }
    return heads;
}

QStringList dataRow(QTableView* grid, int row) {
    QStringList cells;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        cells << cell(grid, c, row);
    }
    return cells;
}

// Clicks 4 pixels inside the item's right edge, away from its check box, so the item is selected
// without its mark changing.
void clickItemText(QListWidget* list, int row) {
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 4, rect.center().y()));
}

void clickItemCheck(QListWidget* list, int row) {
    // Builds a view-item option that has a check indicator, so the style reports where it draws
    // the box; clicking the box's centre toggles the mark.
    QStyleOptionViewItem option;
    option.initFrom(list->viewport());
    option.rect = list->visualItemRect(list->item(row));
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    const QRect box = list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

void clickCell(QTableView* grid, int column, int row) {
    const QRect rect = grid->visualRect(grid->model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, rect.center());
}

class Unit1Test : public ::testing::Test {
protected:
    void SetUp() override {
        // Widgets must be shown and exposed before QTest mouse events can reach them.
        gst = testing_support::writeGeoSet(dir.path(), "town.gst", town());
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }

    void openTown() {
        // The queued path is what the open dialog returns on the next ToolButton6 click; the wait
        // ends once both fixture layers are listed.
        dialogs.openAnswers.push_back(QString::fromStdString(gst.string()));
        QTest::mouseClick(form.ToolButton6, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return form.clbLayers->count() == 2; }));
    }

    // Opens a GeoSet of one layer with one field, loads the layer and ticks the field for export.
    void openAndTickItsField(const std::filesystem::path& path,
                             const testing_support::FixtureGeoSet& geoset) {
        gst = testing_support::writeGeoSet(path.parent_path(), path.filename().string(), geoset);
        dialogs.openAnswers.push_back(QString::fromStdString(gst.string()));
        QTest::mouseClick(form.ToolButton6, Qt::LeftButton);
        // One layer and one field are expected; the text click loads the layer and the check click
        // ticks the field, which builds one export field row.
        ASSERT_TRUE(waitFor([&] { return form.clbLayers->count() == 1; }));
        clickItemText(form.clbLayers, 0);
        ASSERT_EQ(form.clbFields->count(), 1);
        clickItemCheck(form.clbFields, 0);
    }

    // Members are destroyed in reverse order, so the form goes before the dialog recorder and the
    // temporary directory.
    testing_support::TempDir dir;
    std::filesystem::path gst;
    testing_support::DialogRecorder dialogs;
    TForm1 form;
};

TEST_F(Unit1Test, OpenLoadTickRenameRoleAndSave) {
    // Before any GeoSet is opened, the export preview is the empty form: three columns, one row
    // and empty headings.
    EXPECT_EQ(headRow(form.sgOutFields), (QStringList{"Наименование", "Новое наимен.", "Тип"}));
    EXPECT_EQ(form.sgOutData->model()->columnCount(), 3);
    EXPECT_EQ(form.sgOutData->model()->rowCount(), 1);
    EXPECT_EQ(headRow(form.sgOutData), QStringList(3));

    openTown();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].file.filter, "GeoSet|*.gst");
    EXPECT_EQ(form.clbLayers->item(0)->text(), "Дома");
    // Layers are listed by their table description, and each starts ticked.
    EXPECT_EQ(form.clbLayers->item(0)->checkState(), Qt::Checked);

    clickItemText(form.clbLayers, 0);
    ASSERT_EQ(form.clbFields->count(), 5);
    EXPECT_EQ(form.clbFields->item(1)->text(), "Дом");
    EXPECT_EQ(form.clbFields->item(1)->checkState(), Qt::Unchecked);
    // A click on the layer's text loads its records: the status shows the count straight after the
    // word, with no space, and no field starts ticked.
    EXPECT_EQ(form.sbStatus->currentMessage(), "Загружено3");
    EXPECT_EQ(headRow(form.sgData), (QStringList{"Улица", "Дом", "Площадь", "Этажей", "Сдан"}));
    EXPECT_EQ(form.sgData->model()->rowCount(), 3);
    EXPECT_EQ(dataRow(form.sgData, 0),
              (QStringList{"Ленина", "12/1", "120.5", "5",
                           QLocale::system().toString(QDate(2001, 2, 3), QLocale::ShortFormat)}));
    EXPECT_EQ(dataRow(form.sgData, 2), (QStringList{"Мира", "", "99", "2", ""}));
    EXPECT_EQ(form.records().centerX(2), "37.625");
    EXPECT_EQ(form.records().centerY(2), "55.5");
    // Loading records adds no dataset to the map.
    EXPECT_EQ(form.Map1->get_DataSets().CollectionCount(), 0);

    clickItemCheck(form.clbFields, 0);
    clickItemCheck(form.clbFields, 1);
    ASSERT_EQ(form.clbFields->item(1)->checkState(), Qt::Checked);
    ASSERT_EQ(form.sgOutFields->model()->rowCount(), 2);
    EXPECT_EQ(dataRow(form.sgOutFields, 1), (QStringList{"Дом", "Дом", "не указан"}));
    // Each ticked field becomes an export field named as in the layer and with no role, and the
    // preview gains the two coordinate columns.
    EXPECT_EQ(headRow(form.sgOutData), (QStringList{"Улица", "Дом", "Широта", "Долгота"}));
    // The second building has no street and a "0" house number: it is left out.
    ASSERT_EQ(form.sgOutData->model()->rowCount(), 2);
    // Data row 1 is the third building: its null house number is empty and its centre is 37.625,
    // 55.5.
    EXPECT_EQ(dataRow(form.sgOutData, 1), (QStringList{"Мира", "", "37.625", "55.5"}));

    // New name through the edit box, taken over when the edit box is left.
    clickCell(form.sgOutFields, 1, 0);
    // The new-name column edits through the line edit and the type column through the combo box;
    // here only one of them shows at a time.
    ASSERT_TRUE(form.eTypes->isVisible());
    EXPECT_FALSE(form.cbTypes->isVisible());
    EXPECT_EQ(form.eTypes->text(), "Улица");
    form.eTypes->selectAll();
    QTest::keyClicks(form.eTypes, "Street");
    // Clicking another cell leaves the edit box and commits the typed name to both the field grid
    // and the preview heading.
    clickCell(form.sgOutFields, 2, 1);
    EXPECT_EQ(cell(form.sgOutFields, 1, 0), "Street");
    EXPECT_EQ(head(form.sgOutData, 0), "Street");

    // Roles: the house number gets the street role, then the street field takes it over.
    ASSERT_TRUE(form.cbTypes->isVisible());
    EXPECT_FALSE(form.eTypes->isVisible());
    EXPECT_EQ(form.cbTypes->currentText(), "не указан");
    // Key_Down steps the combo to the next role; from the no-role text that is the street role,
    // suffix "(1)".
    QTest::keyClick(form.cbTypes, Qt::Key_Down);
    EXPECT_EQ(head(form.sgOutData, 1), "Дом(1)");
    clickCell(form.sgOutFields, 2, 0);
    // Giving row 0 the street role takes it away from row 1, which falls back to the no-role text.
    QTest::keyClick(form.cbTypes, Qt::Key_Down);
    EXPECT_EQ(cell(form.sgOutFields, 2, 0), "назв. улицы");
    EXPECT_EQ(cell(form.sgOutFields, 2, 1), "не указан");
    EXPECT_EQ(headRow(form.sgOutData), (QStringList{"Street(1)", "Дом", "Широта", "Долгота"}));
    // Stepping through the roles takes the street role over and then lets it go again.
    clickCell(form.sgOutFields, 2, 1);
    QTest::keyClick(form.cbTypes, Qt::Key_Down);
    // Two steps from no role: the first takes the street role back from row 0 and the second moves
    // on to the house role, so row 0 ends with no role and row 1 with "(2)".
    QTest::keyClick(form.cbTypes, Qt::Key_Down);
    EXPECT_EQ(headRow(form.sgOutData), (QStringList{"Street", "Дом(2)", "Широта", "Долгота"}));
    clickCell(form.sgOutFields, 2, 0);
    QTest::keyClick(form.cbTypes, Qt::Key_Down);
    EXPECT_EQ(head(form.sgOutData, 0), "Street(1)");
    // The name column has no editor, so the combo box is hidden.
    clickCell(form.sgOutFields, 0, 1);
    EXPECT_FALSE(form.cbTypes->isVisible());

    const auto csv = dir / "дома.csv";
    dialogs.saveAnswers.push_back(QString::fromStdString(csv.string()));
    QTest::mouseClick(form.ToolButton7, Qt::LeftButton);
    EXPECT_EQ(dialogs.shown.back().file.filter, "CSV|*.csv");
    EXPECT_FALSE(dialogs.shown.back().file.promptOverwrite);
    // Headings carry the role suffixes and the second building is left out, so the status below
    // counts two data rows.
    EXPECT_EQ(testing_support::readFile(csv), platform::vcl::utf8ToCp1251("Street(1);Дом(2);Широта;Долгота\r"
                                                                          "Ленина;12/1;37.6;55.75\r"
                                                                          "Мира;;37.625;55.5\r"));
    EXPECT_EQ(form.sbStatus->currentMessage(), "Сохранено 2 строк");
    EXPECT_TRUE(dialogs.messages().empty());

    // A click in the field list rebuilds the export fields and forgets the names and roles.
    clickItemText(form.clbFields, 3);
    // Item 3 stays unticked, since the click falls on its text; the export fields are rebuilt, and
    // the name and role of the Улица row are reset.
    EXPECT_EQ(dataRow(form.sgOutFields, 0), (QStringList{"Улица", "Улица", "не указан"}));

    // A second GeoSet refills the layer list; the records stay until a layer is clicked.
    openTown();
    // The layer list is refilled, but the records and the field list stay until a layer is
    // clicked.
    EXPECT_EQ(form.sgData->model()->rowCount(), 3);
    EXPECT_EQ(form.clbFields->count(), 5);
}

// Under the users' locale (decimal ","), from the loading of the layer to the file, the export
// holds the bytes written under the C locale.
TEST_F(Unit1Test, ExportUnderTheUsersLocaleIsTheExportOfTheCLocale) {
    // Decimals use "," under the users' locale; the test is skipped where that locale is not
    // installed.
    testing_support::NumericLocale numbers(testing_support::kUsersLocale);
    if (!numbers.ok()) {
        GTEST_SKIP() << testing_support::kUsersLocale << " is not generated on this machine";
    }
    openTown();
    clickItemText(form.clbLayers, 0);
    clickItemCheck(form.clbFields, 0);
    clickItemCheck(form.clbFields, 2);
    const auto csv = dir / "дома.csv";
    dialogs.saveAnswers.push_back(QString::fromStdString(csv.string()));
    QTest::mouseClick(form.ToolButton7, Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages().empty());
    // Площадь is ticked here, so the second building, with a null street but 80.25, is taken;
    // every decimal keeps its ".".
    EXPECT_EQ(testing_support::readFile(csv), platform::vcl::utf8ToCp1251("Улица;Площадь;Широта;Долгота\r"
                                                                          "Ленина;120.5;37.6;55.75\r"
                                                                          ";80.25;37.61;55.76\r"
                                                                          "Мира;99;37.625;55.5\r"));
}

TEST_F(Unit1Test, LayerCheckMarkShowsAndHidesTheLayer) {
    openTown();
    clickItemText(form.clbLayers, 0);
    clickItemCheck(form.clbFields, 0);
    // The spy comes after the window's own handler, so a counted redraw has rebuilt the list.
    QSignalSpy redraws(form.Map1, &platform::mapcontrol::TMap::MapDraw);
    clickItemCheck(form.clbLayers, 1);
    // List row 1, the streets layer, is item 2 of the map's layers.
    EXPECT_FALSE(form.Map1->get_Layers().LayerItem(2).LayerVisible());
    ASSERT_TRUE(waitFor([&] { return redraws.count() > 0; }));
    ASSERT_EQ(form.clbLayers->count(), 2);
    EXPECT_EQ(form.clbLayers->item(1)->checkState(), Qt::Unchecked);
    // After the rebuild no layer is selected.
    EXPECT_TRUE(form.clbLayers->selectedItems().isEmpty());
    // Toggling a mark is no click on the layer: the loaded records stay.
    EXPECT_EQ(form.clbFields->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(form.sgOutFields->model()->index(0, 0).data(), "Улица");
    clickItemCheck(form.clbLayers, 1);
    EXPECT_TRUE(form.Map1->get_Layers().LayerItem(2).LayerVisible());
}

TEST_F(Unit1Test, MovingTheSelectionWithTheKeysActsAsAClick) {
    openTown();
    // Keys go to the focused widget of the active window, so the form is activated and the list
    // focused first.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.clbLayers->setFocus();
    QTest::keyClick(form.clbLayers, Qt::Key_Down);
    QTest::keyClick(form.clbLayers, Qt::Key_Down);
    ASSERT_EQ(form.clbLayers->currentRow(), 1);
    // Two Downs end on row 1, the streets layer, which loads as a click would: one field and one
    // record.
    ASSERT_EQ(form.clbFields->count(), 1);
    EXPECT_EQ(form.clbFields->item(0)->text(), "Название");
    EXPECT_EQ(form.sbStatus->currentMessage(), "Загружено1");
    QTest::keyClick(form.clbLayers, Qt::Key_Up);
    ASSERT_EQ(form.clbFields->count(), 5);
    EXPECT_EQ(form.sbStatus->currentMessage(), "Загружено3");

    clickItemCheck(form.clbFields, 1);
    clickCell(form.sgOutFields, 1, 0);
    form.eTypes->selectAll();
    QTest::keyClicks(form.eTypes, "Nomer");
    // Moving the focus away from the edit box commits the typed name.
    form.clbFields->setFocus();
    EXPECT_EQ(cell(form.sgOutFields, 1, 0), "Nomer");
    // Stepping through the field list rebuilds the export fields and forgets the new name.
    QTest::keyClick(form.clbFields, Qt::Key_Down);
    EXPECT_EQ(dataRow(form.sgOutFields, 0), (QStringList{"Дом", "Дом", "не указан"}));
    // Moving through the field list leaves the layer selection as it was.
    EXPECT_EQ(form.clbLayers->currentRow(), 0);
}

TEST_F(Unit1Test, SavingWithoutFieldsWritesTheEmptyForm) {
    // The empty row of the export field table is no field: a role chosen there changes nothing.
    clickCell(form.sgOutFields, 2, 0);
    ASSERT_TRUE(form.cbTypes->isVisible());
    QTest::keyClick(form.cbTypes, Qt::Key_Down);
    QTest::keyClick(form.cbTypes, Qt::Key_Down);
    ASSERT_EQ(form.cbTypes->currentText(), "назв. улицы");
    EXPECT_EQ(headRow(form.sgOutData), QStringList(3));

    const auto csv = dir / "empty.csv";
    dialogs.saveAnswers.push_back(QString::fromStdString(csv.string()));
    QTest::mouseClick(form.ToolButton7, Qt::LeftButton);
    // The empty form saves as a header row and one data row of three empty cells, and that data
    // row counts as one saved row.
    EXPECT_EQ(testing_support::readFile(csv), ";;\r;;\r");
    EXPECT_EQ(form.sbStatus->currentMessage(), "Сохранено 1 строк");

    // A cancelled dialog writes nothing.
    QTest::mouseClick(form.ToolButton7, Qt::LeftButton);
    EXPECT_EQ(form.sbStatus->currentMessage(), "Сохранено 1 строк");
}

TEST_F(Unit1Test, SaveThatCannotCreateItsFileSaysSoBeforeAnyRowIsReported) {
    QSignalSpy statuses(form.sbStatus, &QStatusBar::messageChanged);
    // The parent directory does not exist, so the file cannot be created and the message carries
    // the system text for ENOENT.
    const auto csv = dir / "missing" / "out.csv";
    dialogs.saveAnswers.push_back(QString::fromStdString(csv.string()));
    QTest::mouseClick(form.ToolButton7, Qt::LeftButton);
    EXPECT_EQ(dialogs.messages(),
              std::vector<QString>{QString::fromStdString("Cannot create file " + csv.string() + ": " +
                                                          std::generic_category().message(ENOENT))});
    // No per-row progress status may appear, because the error comes before any row is written.
    for (const QList<QVariant>& status : statuses) {
        EXPECT_FALSE(status.at(0).toString().startsWith("Сохранение строки"))
            << status.at(0).toString().toStdString();
    }
    // A failed save creates no directory.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// The export file holds code page 1251: a name from a table in another charset shows in every
// table as the file will hold it, so the preview is the file.
TEST_F(Unit1Test, PreviewHoldsWhatTheFileHolds) {
    testing_support::FixtureGeoSet geoset;
    testing_support::FixtureTable places;
    places.file = "places.tab";
    places.description = "Places";
    places.encoding = ""; // neutral: the text is stored as UTF-8
    places.fields = {{"Name", FieldKind::Char, 32}};
    places.features = {FixtureFeature{"POINT (37.6 55.75)", "", {std::string("Çamlık ёлка")}}};
    geoset.tables = {places};
    ASSERT_NO_FATAL_FAILURE(openAndTickItsField(dir / "neutral" / "places.gst", geoset));
    // A typed name the code page lacks is held as the file will hold it, too.
    clickCell(form.sgOutFields, 1, 0);
    // é and Ω are not in code page 1251; once the edit box is left they are held as "?".
    form.eTypes->setText("Név Ω");
    clickCell(form.sgOutFields, 0, 0);

    // The preview is joined the same way as the file, so it can be compared with the file's bytes
    // after conversion.
    QString preview = headRow(form.sgOutData).join(';') + '\r';
    for (int r = 0; r < form.sgOutData->model()->rowCount(); ++r) {
        preview += dataRow(form.sgOutData, r).join(';') + '\r';
    }
    EXPECT_EQ(preview, "N?v ?;Широта;Долгота\r?aml?k ёлка;37.6;55.75\r");
    // The source grid shows the same converted text that the file and the preview hold.
    EXPECT_EQ(cell(form.sgData, 0, 0), "?aml?k ёлка");

    const auto csv = dir / "places.csv";
    dialogs.saveAnswers.push_back(QString::fromStdString(csv.string()));
    QTest::mouseClick(form.ToolButton7, Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(testing_support::readFile(csv), platform::vcl::utf8ToCp1251(preview.toStdString()));
}

// A MapInfo Logical column exports as the class library's text of a logical value.
TEST_F(Unit1Test, LogicalColumnExportsAsTrueOrFalse) {
    testing_support::FixtureGeoSet geoset;
    testing_support::FixtureTable gates;
    gates.file = "gates.tab";
    gates.description = "Gates";
    gates.fields = {{"Open", FieldKind::Logical}};
    gates.features = {FixtureFeature{"POINT (37.6 55.75)", "", {true}},
                      FixtureFeature{"POINT (37.5 55.5)", "", {false}}};
    geoset.tables = {gates};
    ASSERT_NO_FATAL_FAILURE(openAndTickItsField(dir / "gates" / "gates.gst", geoset));

    const auto csv = dir / "gates.csv";
    dialogs.saveAnswers.push_back(QString::fromStdString(csv.string()));
    QTest::mouseClick(form.ToolButton7, Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(testing_support::readFile(csv),
              platform::vcl::utf8ToCp1251("Open;Широта;Долгота\rTrue;37.6;55.75\rFalse;37.5;55.5\r"));
}

TEST_F(Unit1Test, WindowFontLetsTheHeadingsFitTheirColumns) {
    // The window font is MS Sans Serif at 11 pixels, the size the heading widths below are checked
    // against.
    EXPECT_EQ(form.font().family(), "MS Sans Serif");
    EXPECT_EQ(form.font().pixelSize(), 11);
    const QStringList heads{"Наименование", "Новое наимен.", "Тип"};
    QHeaderView* header = form.sgOutFields->horizontalHeader();
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(heads[c].toStdString());
        EXPECT_EQ(head(form.sgOutFields, c), heads[c]);
        // The style draws a heading between two header margins and cuts it short where it does
        // not fit between them.
        const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        // Each heading's text width plus a margin on each side must fit within its section.
        EXPECT_LE(QFontMetrics(header->font()).horizontalAdvance(heads[c]) + 2 * margin,
                  header->sectionSize(c));
    }

    // The export field table selects a range of cells, as the other grids do.
    openTown();
    clickItemText(form.clbLayers, 0);
    clickItemCheck(form.clbFields, 0);
    clickItemCheck(form.clbFields, 1);
    ASSERT_EQ(form.sgOutFields->model()->rowCount(), 2);
    clickCell(form.sgOutFields, 0, 0);
    const QRect last = form.sgOutFields->visualRect(form.sgOutFields->model()->index(1, 0));
    // A shift-click from row 0 to row 1 in column 0 must select both cells.
    QTest::mouseClick(form.sgOutFields->viewport(), Qt::LeftButton, Qt::ShiftModifier, last.center());
    EXPECT_EQ(form.sgOutFields->selectionModel()->selectedIndexes().size(), 2);
}

// One tool button, reached through a pointer to a member of TForm1, with the mouse pointer and the
// tool the map control must report after it is clicked.
struct ToolCase {
    const char* name;
    QToolButton* TForm1::*button;
    int pointer;
    int tool;
};

const ToolCase kToolCases[] = {
    {"zoomIn", &TForm1::ToolButton3, 19, 1003},
    {"zoomOut", &TForm1::ToolButton2, 20, 1004},
    {"pan", &TForm1::ToolButton1, 17, 1001},
    {"arrow", &TForm1::ToolButton5, 0, 1000},
};

class ToolButtonTest : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolButtonTest, SetsPointerAndTool) {
    // A form of its own, outside the fixture, with no GeoSet loaded.
    TForm1 form;
    form.show();
    // Every case starts from the pan tool, and each button is clicked twice: a second click must
    // leave the same pointer and tool.
    QTest::mouseClick(form.ToolButton1, Qt::LeftButton);
    for (int twice = 0; twice < 2; ++twice) {
        QTest::mouseClick(form.*GetParam().button, Qt::LeftButton);
        EXPECT_EQ(form.Map1->MousePointer(), GetParam().pointer);
        EXPECT_EQ(form.Map1->CurrentTool(), GetParam().tool);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ToolButtonTest, ::testing::ValuesIn(kToolCases), testing_support::RowName());

} // namespace

/*
 * Tests of the georeferencing main window, driven with Qt test events. SetUp writes a two-level
 * sheet pyramid with its InfFile and grid, plus the work tables, into a temporary folder and makes
 * that folder current; only then is TMainW constructed. Dialogs never open for real: a test queues
 * answers in the DialogRecorder (open-file paths, Yes/No replies) before the click that raises
 * them, then reads what was shown from its record. Each test then checks the window's fields, its
 * two tables, the map panel's offscreen pixels or the fit image. The helpers below build expected
 * pictures, crowded tie points and screen grabs for those checks.
 */
#include "georef/core/FitRun.h"
#include "georef/core/GridProjection.h"
#include "georef/core/MapState.h"
#include "georef/core/Tables.h"
#include "georef/tests/ui/PyramidFixture.h"
#include "georef/tests/ui/WorkFolder.h"
#include "georef/ui/DataSource.h"
#include "georef/ui/DbNavigator.h"
#include "georef/ui/FitImage.h"
#include "georef/ui/Mainf.h"
#include "georef/ui/UpDown.h"
#include "georef/ui/WindowFitView.h"

#include "platform/dataset/Table.h"
#include "platform/vcl/Convert.h"
#include "testing/DialogRecorder.h"
#include "testing/OdbcTrackingSource.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace {

using georef::ui::TMainW;
using testing_support::DialogRecorder;

// Two levels of 128 x 96 sheets overlapping by 16 x 12 (400 x 300 and 800 x 600 pixels) and a
// 3 x 3 grid from 37.00 / 55.000 to 37.02 / 55.012 degrees: 400 x 300 detailed pixels a cell.
georef_fixture::PyramidLayout demoLayout() {
    georef_fixture::PyramidLayout layout;
    layout.overlapX = 16;
    layout.overlapY = 12;
    // Each level is listed as its full size followed by its sheet size, coarse first: level 0 is
    // 400 x 300 and level 1 is 800 x 600, which is the size the later tests use for the detailed
    // map.
    layout.levels = {{400, 300, 128, 96}, {800, 600, 128, 96}};
    return layout;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Number texts such as "0.01" are written and compared with a point; the arrow cases
        // change this separator for their own run.
        platform::vcl::setDecimalSeparator('.');
        // With the test configuration no data source is listed, so StartsWithItsDefaults finds
        // ComboBox2 empty and the import without a chosen source fails.
        testing_support::useTestOdbcConfiguration();
        std::filesystem::create_directory(dir / "map");
        // The returned InfFile path is what loadMap hands to the open dialog.
        infPath = georef_fixture::writePyramid(dir / "map", demoLayout());
        // The tables are made in the folder root, which is why MissingTableEndsTheStart deletes
        // tiers.DB from there.
        georef_fixture::createWorkTables(dir.path());
        // Held in an optional so TearDown can end the current-folder change at a chosen moment
        // rather than when members die.
        folder.emplace(dir.path());
    }

    void TearDown() override {
        // The window goes first, so it is destroyed while its work folder is still the current
        // one.
        window.reset();
        folder.reset();
    }

    void open() {
        // Constructed per test, after SetUp, so the window opens the tables SetUp has just
        // written.
        window = std::make_unique<TMainW>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // A loaded map with the page "Расчеты" on screen.
    void showFitPage() {
        open();
        loadMap();
        // Index 3 is "Расчеты"; qWait(0) runs the pending events so the page is laid out and
        // Image1 has its size before a test draws into it.
        window->PageControl1->setCurrentIndex(3);
        QTest::qWait(0);
    }

    void loadMap() {
        // The answer is queued before the click; the recorder gives it to the open dialog that
        // Button1 raises.
        recorder.openAnswers.push_back(QString::fromStdString(infPath.string()));
        QTest::mouseClick(window->Button1, Qt::LeftButton);
    }

    // Texts of the message boxes (not the questions) shown so far.
    std::vector<QString> messageBoxes() const {
        std::vector<QString> texts;
        for (const auto& shown : recorder.shown) {
            // Confirm entries ("Start?" and the other Yes/No questions) are left out, so a test
            // can count error boxes without counting its own answers.
            if (shown.kind == DialogRecorder::Shown::Kind::Message) {
                texts.push_back(shown.message.text);
            }
        }
        return texts;
    }

    // Where a detailed pixel is on the map panel now.
    QPoint panelPoint(std::int32_t x, std::int32_t y) const {
        const auto frame = window->MapPanel->frame();
        // DetailedToPanel measures yb up from the panel's bottom edge; subtracting it from
        // panelHeight gives Qt's top-down y. With panelHeight 500 and yb 300 the point is at y
        // 200.
        const auto p = georef::ui::DetailedToPanel(frame, x, y);
        return {p.x, frame.panelHeight - p.yb};
    }

    testing_support::TempDir dir;
    std::filesystem::path infPath;
    DialogRecorder recorder;
    std::optional<georef_fixture::CurrentFolder> folder;
    // Members are destroyed in reverse order, so the window still goes before the recorder it
    // reports to and before the temporary folder is removed.
    std::unique_ptr<TMainW> window;
};

TEST_F(MainWindowTest, StartsWithItsDefaults) {
    open();
    EXPECT_EQ(window->windowTitle(), QString("Привязка карт"));
    EXPECT_EQ(window->font().family(), QString("MS Sans Serif"));
    EXPECT_EQ(window->font().pointSize(), 8);
    // The window opens on page 1, "Карта".
    EXPECT_EQ(window->PageControl1->currentIndex(), 1);
    const QString pages[] = {"Параметры карты", "Карта", "Точки", "Расчеты"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(window->PageControl1->tabText(i), pages[i]);
    }
    EXPECT_FALSE(window->Button2->isEnabled());
    EXPECT_FALSE(window->Button3->isEnabled());
    EXPECT_FALSE(window->Button4->isEnabled());
    EXPECT_EQ(window->Edit(33)->text(), "4");
    EXPECT_EQ(window->Edit(35)->text(), "0.01");
    EXPECT_EQ(window->Edit(38)->text(), "0.0001");
    EXPECT_EQ(window->Edit(36)->text(), "0");
    EXPECT_EQ(window->Edit(43)->text(), "0");
    // Edit(43) shows 0 and is read-only; a fitting run with one refinement later sets it to "1".
    EXPECT_FALSE(window->Edit(43)->isEnabled());
    EXPECT_EQ(window->Edit(44)->text(), "3");
    EXPECT_EQ(window->Edit(45)->text(), "6");
    EXPECT_EQ(window->Edit(10)->text(), "0");
    EXPECT_EQ(window->Edit(32)->text(), "0");
    EXPECT_TRUE(window->Edit(9)->text().isEmpty());
    EXPECT_EQ(window->ComboBox1->currentText(), "Черный ящик");
    EXPECT_FALSE(window->Edit(40)->isEnabled());
    EXPECT_FALSE(window->Label29->isEnabled());
    EXPECT_EQ(window->ComboBox2->currentIndex(), -1);
    EXPECT_EQ(window->ComboBox2->count(), 0); // no data source configured
    EXPECT_EQ(window->DateTimePicker5->date(), QDate::currentDate());
    // Manual route points take their GMTime from this counter: the first gets -1 and the next -2,
    // as RoadFromRouteToSavedGrid checks.
    EXPECT_EQ(window->NextManualTime, -1);
}

// Widgets of a page that are cut: outside their parent, or smaller than they need to be.
std::vector<std::string> clippedWidgets(QWidget* page) {
    std::vector<std::string> clipped;
    // The parts inside a spin box, combo box or scroll area are the style's business.
    const auto ownPart = [page](QWidget* w) {
        // The walk stops at the page itself, so only containers inside the page can mark a widget
        // as another widget's part.
        for (QWidget* up = w->parentWidget(); up != nullptr && up != page; up = up->parentWidget()) {
            if (qobject_cast<QAbstractSpinBox*>(up) || qobject_cast<QAbstractScrollArea*>(up) ||
                qobject_cast<QComboBox*>(up)) {
                return false;
            }
        }
        return true;
    };
    for (QWidget* w : page->findChildren<QWidget*>()) {
        // Widgets hidden relative to the page are skipped, and so are top-level windows, since
        // their geometry is not in their parent's coordinates.
        if (!w->isVisibleTo(page) || w->parentWidget() == nullptr || w->isWindow() || !ownPart(w)) {
            continue;
        }
        // minimumSizeHint is invalid (-1) for widgets that give no hint; the isValid check below
        // keeps those from counting as squeezed.
        const QSize need = w->minimumSizeHint();
        // geometry() is in the parent's coordinates, so it is compared with the parent's own rect,
        // which starts at 0, 0.
        const bool outside = !w->parentWidget()->rect().contains(w->geometry());
        // A widget of fixed size (the up-down arrows) keeps the size it was placed with.
        const bool fixed = w->minimumSize() == w->maximumSize();
        const bool squeezed =
            !fixed && need.isValid() && (w->width() < need.width() || w->height() < need.height());
        if (outside || squeezed) {
            // Each entry reads "class name WxH needs WxH", so a failing comparison shows which
            // widget is cut and by how much.
            clipped.push_back(w->metaObject()->className() + std::string(" ") +
                              w->objectName().toStdString() + " " + std::to_string(w->width()) + "x" +
                              std::to_string(w->height()) + " needs " + std::to_string(need.width()) + "x" +
                              std::to_string(need.height()));
        }
    }
    return clipped;
}

TEST_F(MainWindowTest, OpensAtItsFixedSizeWithEveryPageUnclipped) {
    open();
    // 1006 x 762 is the size the window opens at; its minimum size hint must fit inside it, or the
    // layout would be clipped on open.
    EXPECT_EQ(window->size(), QSize(1006, 762));
    const QSize least = window->minimumSizeHint();
    EXPECT_LE(least.width(), 1006);
    EXPECT_LE(least.height(), 762);
    for (int page = 0; page < window->PageControl1->count(); ++page) {
        window->PageControl1->setCurrentIndex(page);
        // Showing a page lays it out only when events run; without the wait, the sizes checked
        // would be those of a page never shown.
        QTest::qWait(0);
        EXPECT_EQ(window->size(), QSize(1006, 762)) << "page " << page;
        // Comparing with an empty vector makes a failure print the whole list of clipped widgets.
        EXPECT_EQ(clippedWidgets(window->PageControl1->widget(page)), std::vector<std::string>{})
            << "page " << page;
    }
}

TEST_F(MainWindowTest, RouteTableIsEmptiedAtStartAndTiePointsKept) {
    {
        // A first window writes a route row and a tie point and is destroyed at the end of the
        // scope; the window opened next must empty the route table but keep the tie point.
        auto tables = std::make_unique<TMainW>();
        auto& t2 = tables->Table2();
        t2.append();
        t2.setInteger("VehicleID", 5);
        t2.post();
        auto& t1 = tables->Table1();
        t1.append();
        t1.setInteger("ID", 1);
        t1.setInteger("AbsPixelX", 10);
        t1.setFloat("DX", 37.001);
        t1.setFloat("DY", 55.001);
        t1.post();
    }
    open();
    EXPECT_EQ(window->Table2().recordCount(), 0);
    ASSERT_EQ(window->Table1().recordCount(), 1);
    // Before a map is loaded every tie point shows 0 for its calculated fields.
    window->Table1().first();
    EXPECT_EQ(window->Table1().asInteger("PX"), 0);
    EXPECT_EQ(window->Table1().asInteger("Error"), 0);
}

TEST_F(MainWindowTest, MissingTableEndsTheStart) {
    // Without tiers.DB, the constructor throws a DatasetError whose text names the missing file,
    // and no window is made.
    std::filesystem::remove(dir / "tiers.DB");
    try {
        TMainW broken;
        FAIL() << "the window opened without tiers.DB";
    } catch (const platform::dataset::DatasetError& error) {
        EXPECT_NE(std::string(error.what()).find("tiers.DB"), std::string::npos);
    }
}

TEST_F(MainWindowTest, LoadingFillsTheFieldsAndCentresTheFirstView) {
    open();
    // No answer is queued, so the dialog returns as cancelled and nothing is loaded.
    QTest::mouseClick(window->Button1, Qt::LeftButton); // cancelled
    EXPECT_TRUE(window->Edit(41)->text().isEmpty());
    EXPECT_EQ(window->MapPanel->PaintMode, 0);
    // The dialog is handed its filter in the class library's form, converted once by the dialog.
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown[0].file.filter, "inf-файл|*.inf");
    EXPECT_EQ(recorder.shown[0].file.defaultExt, "inf");
    EXPECT_FALSE(recorder.shown[0].file.mustExist);
    // Cleared so that the messages checked after the real load are that load's only.
    recorder.clear();

    loadMap();
    EXPECT_TRUE(recorder.messages().empty());
    EXPECT_EQ(window->Edit(41)->text(), "Демо A");
    // The prefix field shows the loaded map's SheetPathPrefix as text.
    EXPECT_EQ(window->Edit(42)->text().toStdString(), window->map().SheetPathPrefix);
    EXPECT_EQ(window->Edit(1)->text(), "800");
    EXPECT_EQ(window->Edit(2)->text(), "600");
    EXPECT_EQ(window->Edit(3)->text(), "128");
    EXPECT_EQ(window->Edit(4)->text(), "96");
    EXPECT_EQ(window->Edit(5)->text(), "16");
    EXPECT_EQ(window->Edit(6)->text(), "12");
    EXPECT_EQ(window->Edit(7)->text(), "6");
    EXPECT_EQ(window->Edit(8)->text(), "6");
    // Corners: south-west, north-west, north-east, south-east.
    EXPECT_EQ(window->Edit(15)->text(), "37");
    EXPECT_EQ(window->Edit(16)->text(), "55");
    EXPECT_EQ(window->Edit(9)->text(), "37");
    EXPECT_EQ(window->Edit(12)->text(), "55.012");
    EXPECT_EQ(window->Edit(21)->text(), "37.02");
    EXPECT_EQ(window->Edit(22)->text(), "55.012");
    EXPECT_EQ(window->Edit(27)->text(), "37.02");
    EXPECT_EQ(window->Edit(28)->text(), "55");
    // Every field the load writes shows the start of its text, as a long degree value needs.
    for (int edit : {41, 42, 1, 2, 3, 4, 5, 6, 7, 8, 15, 16, 9, 12, 21, 22, 27, 28}) {
        EXPECT_EQ(window->Edit(edit)->cursorPosition(), 0) << "Edit" << edit;
    }
    EXPECT_TRUE(window->Button2->isEnabled());
    EXPECT_TRUE(window->Button4->isEnabled());
    EXPECT_FALSE(window->Button3->isEnabled());

    const auto* panel = window->MapPanel;
    EXPECT_EQ(panel->PaintMode, 1);
    EXPECT_EQ(panel->Level, 0);
    // The view is centred on level 0 (400 x 300) only along an axis where the panel is smaller: a
    // panel 300 wide gives (400 - 300) / 2 = 50, and a panel wider than 400 gives 0.
    EXPECT_EQ(panel->ViewOffsetX, panel->width() < 400 ? (400 - panel->width()) / 2 : 0);
    EXPECT_EQ(panel->ViewOffsetY, panel->height() < 300 ? (300 - panel->height()) / 2 : 0);
    // The sheets are on the panel: its bottom-left pixel is the map's south-west pixel.
    EXPECT_EQ(panel->offscreen().pixel(0, panel->height() - 1) | 0xFF000000u,
              georef_fixture::mapPixelColour(0, panel->ViewOffsetX, panel->ViewOffsetY));
}

// The operator loads from the page "Параметры карты" after resizing the window there: the first
// view is centred in the map panel as it will be shown, not as it was when last on screen.
TEST_F(MainWindowTest, MapLoadedFromAnotherPageIsCentredInTheResizedPanel) {
    georef_fixture::PyramidLayout big = demoLayout();
    // One 3000 x 2000 level with no sheet files: only the view offsets and scroll ranges are
    // checked, so nothing needs drawing.
    big.levels = {{3000, 2000, 500, 400}};
    big.writeSheets = false;
    std::filesystem::create_directory(dir / "big");
    const auto bigInf = georef_fixture::writePyramid(dir / "big", big);
    open();
    window->PageControl1->setCurrentIndex(0);
    // The window grows while page 0 is on screen, so the map panel's new size is set before it is
    // next shown.
    window->resize(window->width() + 200, window->height() + 120);
    QTest::qWait(0);
    recorder.openAnswers.push_back(QString::fromStdString(bigInf.string()));
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    window->PageControl1->setCurrentIndex(1);
    QTest::qWait(0);
    const auto* panel = window->MapPanel;
    // Centring uses the panel's size on page 1: with a panel 700 wide the offset is (3000 - 700) /
    // 2 = 1150.
    EXPECT_EQ(panel->ViewOffsetX, (3000 - panel->width()) / 2);
    EXPECT_EQ(panel->ViewOffsetY, (2000 - panel->height()) / 2);
    // A scroll bar's range ends at the map extent minus the panel size, so the last position shows
    // the map's edge.
    EXPECT_EQ(window->ScrollBarH->maximum(), 3000 - panel->width());
    EXPECT_EQ(window->ScrollBarV->maximum(), 2000 - panel->height());
}

TEST_F(MainWindowTest, BrokenInfFileIsReportedAndTheMapKept) {
    open();
    loadMap();
    // This InfFile text is one the loader rejects; it is written beside the real map after that
    // map has loaded.
    testing_support::writeFile(dir / "map" / "bad.inf", "x\r\np\r\n0\r\n0\r\n3\r\n3\r\n0\r\n0\r\n0\r\n");
    recorder.openAnswers.push_back(QString::fromStdString((dir / "map" / "bad.inf").string()));
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    ASSERT_EQ(recorder.messages().size(), 1u);
    EXPECT_EQ(recorder.messages()[0], "Ошибка чтения inf файла!");
    EXPECT_EQ(recorder.shown.back().message.caption, "Загрузка новой карты");
    EXPECT_EQ(recorder.shown.back().message.icon, platform::vcl::MessageIcon::Stop);
    // The earlier map's name and its two levels are kept.
    EXPECT_EQ(window->Edit(41)->text(), "Демо A");
    EXPECT_EQ(window->map().LevelCount, 2);
}

TEST_F(MainWindowTest, MissingGridIsReportedAndStartStaysDisabled) {
    // With grid.dat gone, the InfFile still loads: the name is shown and import (Button2) is
    // enabled, but fitting (Button4) stays off and the corner fields stay empty.
    std::filesystem::remove(dir / "map" / "grid.dat");
    open();
    loadMap();
    ASSERT_EQ(messageBoxes().size(), 1u);
    EXPECT_EQ(messageBoxes()[0], "Ошибка чтения координатной сетки!");
    EXPECT_EQ(recorder.shown.back().message.caption, "Загрузка новой карты");
    EXPECT_EQ(window->Edit(41)->text(), "Демо A");
    EXPECT_TRUE(window->Button2->isEnabled());
    EXPECT_FALSE(window->Button4->isEnabled());
    EXPECT_TRUE(window->Edit(15)->text().isEmpty());
}

// Another map whose grid.dat is not its InfFile's 3 x 3 grid (a save cut short between its two
// renames, or one file of a pair copied alone) is refused and the loaded map stays.
TEST_F(MainWindowTest, GridOfAnotherGridIsRefusedAndTheMapKept) {
    // A second pyramid with its own prefix and no sheets; only its grid.dat is replaced in each
    // case below.
    georef_fixture::PyramidLayout other = demoLayout();
    other.prefix = "other";
    other.writeSheets = false;
    std::filesystem::create_directory(dir / "other");
    const auto otherInf = georef_fixture::writePyramid(dir / "other", other);
    open();
    loadMap();
    const QString prefix = window->Edit(42)->text();
    const QString southWest = window->Edit(15)->text();
    // The first grid has 12 rows reaching column index 3; the second has 9 rows whose first index
    // runs 1 to 3 instead of 0 to 2.
    const std::pair<const char*, std::string> grids[] = {
        {"four columns", "0 0 1 1\r\n0 1 1 1\r\n0 2 1 1\r\n1 0 1 1\r\n1 1 1 1\r\n1 2 1 1\r\n2 0 1 1\r\n"
                         "2 1 1 1\r\n2 2 1 1\r\n3 0 1 1\r\n3 1 1 1\r\n3 2 1 1\r\n"},
        {"other indices", "1 0 1 1\r\n1 1 1 1\r\n1 2 1 1\r\n2 0 1 1\r\n2 1 1 1\r\n2 2 1 1\r\n3 0 1 1\r\n"
                          "3 1 1 1\r\n3 2 1 1\r\n"},
    };
    for (const auto& [name, grid] : grids) {
        SCOPED_TRACE(name);
        testing_support::writeFile(dir / "other" / "grid.dat", grid);
        // The count before each click lets each case expect exactly one more error box.
        const std::size_t shown = messageBoxes().size();
        recorder.openAnswers.push_back(QString::fromStdString(otherInf.string()));
        QTest::mouseClick(window->Button1, Qt::LeftButton);
        ASSERT_EQ(messageBoxes().size(), shown + 1);
        EXPECT_EQ(messageBoxes().back(), "Ошибка чтения координатной сетки!");
        EXPECT_EQ(recorder.shown.back().message.caption, "Загрузка новой карты");
        // The loaded map is unchanged after each refusal: its InfFile, prefix, south-west corner,
        // far grid node and the enabled fit button.
        EXPECT_EQ(window->map().InfPath, infPath);
        EXPECT_EQ(window->Edit(42)->text(), prefix);
        EXPECT_EQ(window->Edit(15)->text(), southWest);
        EXPECT_DOUBLE_EQ(window->map().GridLon(2, 2), 37.02);
        EXPECT_TRUE(window->Button4->isEnabled());
    }
}

TEST_F(MainWindowTest, FailedImportIsShownAndTheCursorComesBack) {
    open();
    loadMap();
    window->PageControl1->setCurrentIndex(0);
    // 42 goes into the vehicle field, but with no data source chosen the import must fail with one
    // box, restore the cursor and leave the route table empty.
    window->Edit(34)->setText("42");
    ASSERT_TRUE(window->ComboBox2->currentText().isEmpty()) << "no data source chosen";
    QTest::mouseClick(window->Button2, Qt::LeftButton);
    EXPECT_EQ(messageBoxes().size(), 1u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(window->Table2().isEmpty());
}

TEST_F(MainWindowTest, FitDotsTakeTheirColoursAndLabels) {
    showFitPage();
    // The view draws into the window's Image1 bitmap; clearImage starts it white.
    georef::ui::WindowFitView view(*window);
    view.clearImage();
    const QImage& image = window->Image1->bitmap();
    const int w = image.width();
    const int h = image.height();
    // The detailed map is 800 x 600; its centre is the image's centre.
    view.drawFitDot(400, 300, georef::FitColor::clRed, georef::FitColor::clBlack, 3, 0);
    EXPECT_EQ(image.pixel(w / 2, h / 2) | 0xFF000000u, qRgb(255, 0, 0));
    // Counts non-white pixels in a box starting 6 pixels right of a point and from 2 above it,
    // where a dot's label is drawn.
    const auto drawnRightOf = [&](int x, int y) {
        int drawn = 0;
        for (int dx = 6; dx < 20; ++dx) {
            for (int dy = -2; dy < 12; ++dy) {
                drawn += (image.pixel(x + dx, y + dy) | 0xFF000000u) != qRgb(255, 255, 255) ? 1 : 0;
            }
        }
        return drawn;
    };
    // Labels only for lime and green tie-point dots, and only with the box ticked.
    view.drawFitDot(200, 450, georef::FitColor::clLime, georef::FitColor::clBlack, 2, 7);
    EXPECT_EQ(drawnRightOf(w / 4, h / 4), 0);
    window->CheckBox1->setChecked(true);
    view.drawFitDot(200, 450, georef::FitColor::clLime, georef::FitColor::clBlack, 2, 7);
    EXPECT_GT(drawnRightOf(w / 4, h / 4), 0);
    // A white dot gets no label even with the box ticked.
    view.drawFitDot(600, 150, georef::FitColor::clWhite, georef::FitColor::clBlack, 2, 7);
    EXPECT_EQ(drawnRightOf(3 * w / 4, 3 * h / 4), 0);
    // A green dot is labelled even when its number is 0.
    view.drawFitDot(200, 150, georef::FitColor::clGreen, georef::FitColor::clBlack, 2, 0);
    EXPECT_GT(drawnRightOf(w / 4, 3 * h / 4), 0);
    // The lime fill covers the centre of the dot at 200, 450.
    EXPECT_EQ(image.pixel(w / 4, h / 4) | 0xFF000000u, qRgb(0, 255, 0));
}

// The fit view's colours as the painter gets them (the class library keeps red in the low byte).
QColor fitColour(georef::FitColor colour) {
    // Red is in the low byte, green in the next and blue in the third, so the channels are taken
    // out in that order.
    const auto v = static_cast<std::uint32_t>(colour);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

TEST_F(MainWindowTest, FitDotsArePaintedAsThePainterDrawsThem) {
    showFitPage();
    georef::ui::WindowFitView view(*window);
    view.clearImage();
    const QImage& image = window->Image1->bitmap();
    // The expected picture starts as a white image the size of the fit image and is drawn with
    // QPainter.
    QImage reference(image.size(), QImage::Format_RGB32);
    reference.fill(Qt::white);
    struct Dot {
        std::int32_t x, y, radius;
        georef::FitColor fill, outline;
    };
    using georef::FitColor;
    // Inside, and cut by every edge of the image (the detailed map is 800 x 600).
    const Dot dots[] = {{400, 300, 2, FitColor::clGreen, FitColor::clBlack},
                        {401, 302, 3, FitColor::clBlue, FitColor::clBlue},
                        {402, 301, 3, FitColor::clWhite, FitColor::clWhite},
                        {0, 0, 2, FitColor::clRed, FitColor::clBlack},
                        {800, 600, 3, FitColor::clLime, FitColor::clBlack},
                        {1, 599, 2, FitColor::clWhite, FitColor::clBlack},
                        {799, 2, 2, FitColor::clGreen, FitColor::clBlack}};
    for (const Dot& d : dots) {
        view.drawFitDot(d.x, d.y, d.fill, d.outline, d.radius, 0);
        std::int32_t sx = 0;
        std::int32_t sy = 0;
        // fitImagePoint maps the detailed point to image pixels, the same mapping drawFitDot must
        // use; every dot listed is expected to map.
        ASSERT_TRUE(georef::fitImagePoint(d.x, d.y, image.width(), image.height(), 800, 600, sx, sy));
        QPainter painter(&reference);
        painter.setBrush(fitColour(d.fill));
        painter.setPen(QPen(fitColour(d.outline), 1));
        // The ellipse box is 2 * radius wide, starting radius pixels left of and above the centre.
        painter.drawEllipse(QRect(sx - d.radius, sy - d.radius, 2 * d.radius, 2 * d.radius));
    }
    // Both images are compared as RGB32 so a different storage format in the bitmap cannot cause a
    // mismatch.
    EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), reference);
}

// Tie points close together (their dots and labels overlap) and a fitting run of two refinements.
void addCrowdedTiePoints(TMainW& window) {
    // Nine points in clusters of two or three, a few pixels apart, so their dots and labels
    // overlap.
    auto& ties = window.Table1();
    const int places[][4] = {{100, 100, 130, 95},  {104, 102, 110, 140}, {108, 99, 90, 120},
                             {500, 300, 520, 310}, {505, 296, 480, 290}, {700, 500, 690, 530},
                             {300, 450, 330, 440}, {302, 452, 310, 470}, {650, 120, 640, 100}};
    int id = 1;
    for (const auto& p : places) {
        ties.append();
        ties.setInteger("ID", id++);
        ties.setInteger("AbsPixelX", p[0]);
        ties.setInteger("AbsPixelY", p[1]);
        // Where the loaded grid (0.01 degrees per 400 pixels across, 0.006 per 300 up) puts p[2], p[3].
        ties.setFloat("DX", 37.0 + 0.01 * p[2] / 400.0);
        ties.setFloat("DY", 55.0 + 0.006 * p[3] / 300.0);
        ties.post();
    }
}

// A view that redraws every predicted dot after every node, without tracking which changed.
class EveryDotView : public georef::ui::WindowFitView {
public:
    using WindowFitView::WindowFitView;
    // Returning false makes the view redraw all its dots every time, giving the reference picture.
    bool tracksChanges() const override { return false; }
};

// Redrawing only the changed dots and those overlapping a change gives the picture of redrawing all.
TEST_F(MainWindowTest, FitPictureIsTheSameAsWithEveryDotRedrawn) {
    showFitPage();
    addCrowdedTiePoints(*window);
    window->CheckBox1->setChecked(true);
    QTest::qWait(0);
    // Read once, so both runs fit the same points.
    const std::vector<georef::TiePoint> points = georef::readTiePoints(window->Table1());
    window->Edit(33)->setText("2");
    window->Edit(36)->setText("1");
    // Collected after the edits above, so both runs use the new field values.
    const georef::FitRunTexts texts = window->fitRunTexts();
    const auto picture = [&](georef::ui::WindowFitView& view) {
        // Each run fits its own copy of the map, so the first run's result does not become the
        // second run's start.
        georef::MapState map = window->map();
        const georef::FitRunResult result = georef::runGridFit(map, points, texts, &view);
        EXPECT_TRUE(result.started);
        view.flush();
        // Copied, because both views draw into the same bitmap and the second run would overwrite
        // it.
        return window->Image1->bitmap().copy();
    };
    georef::ui::WindowFitView changes(*window);
    const QImage changed = picture(changes);
    EveryDotView every(*window);
    const QImage full = picture(every);
    ASSERT_EQ(changed.size(), full.size());
    EXPECT_TRUE(changed == full);
}

// What the screen shows of Image1: the window's own backing store, not the bitmap behind it.
int nonWhiteOnScreen(TMainW& window) {
    // Grabbing the window from its screen captures what has been painted, not what the bitmap
    // holds, so a bitmap updated without a repaint counts as blank.
    const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
    // Image1's rectangle in window coordinates, the coordinates of the grab.
    const QRect image(window.Image1->mapTo(&window, QPoint(0, 0)), window.Image1->size());
    int drawn = 0;
    for (int y = image.top(); y <= image.bottom(); ++y) {
        for (int x = image.left(); x <= image.right(); ++x) {
            drawn += (screen.pixel(x, y) | 0xFF000000u) != qRgb(255, 255, 255) ? 1 : 0;
        }
    }
    return drawn;
}

TEST_F(MainWindowTest, FitPreviewIsOnScreenWhileStartIsAskedAndAfterNo) {
    showFitPage();
    addCrowdedTiePoints(*window);
    QTest::qWait(0);
    // Before any run, nothing is drawn where Image1 is shown.
    ASSERT_EQ(nonWhiteOnScreen(*window), 0);
    int duringQuestion = -1;
    // Called while the "Start?" question is pending; processing events there lets pending paints
    // reach the screen, as a modal box's own loop would.
    recorder.onConfirm = [&](const platform::vcl::MessageRequest&) {
        QApplication::processEvents(); // as the open box's own event loop does
        duringQuestion = nonWhiteOnScreen(*window);
    };
    // "No" is queued, yet the preview must stay on screen after the question closes.
    recorder.confirmAnswers.push_back(false);
    QTest::mouseClick(window->Button4, Qt::LeftButton);
    EXPECT_EQ(recorder.shown.back().message.text, "Start?");
    EXPECT_GT(duringQuestion, 0);
    QTest::qWait(0);
    EXPECT_GT(nonWhiteOnScreen(*window), 0);
}

TEST_F(MainWindowTest, LevelButtonsAndScrollBarsMoveTheView) {
    open();
    // A panel smaller than level 0 (400 x 300), so views have non-zero offsets and the scroll bars
    // have a range.
    window->MapPanel->setFixedSize(300, 200);
    QTest::qWait(0);
    loadMap();
    auto* panel = window->MapPanel;
    const int w = panel->width();
    const int h = panel->height();
    ASSERT_LT(w, 400);
    ASSERT_LT(h, 300);
    const int offX = panel->ViewOffsetX;
    const int offY = panel->ViewOffsetY;
    QTest::mouseClick(window->Button5, Qt::LeftButton);
    EXPECT_EQ(panel->Level, 1);
    // Zooming in keeps the panel's centre: with w = 300 and offX = 50 the centre is at 200 on
    // level 0, so 400 on level 1, giving 400 - 150 = 250, capped at 800 - 300 = 500.
    EXPECT_EQ(panel->ViewOffsetX, std::min((w / 2 + offX) * 2 - w / 2, 800 - w));
    EXPECT_EQ(panel->ViewOffsetY, std::min((h / 2 + offY) * 2 - h / 2, 600 - h));
    EXPECT_EQ(window->ScrollBarH->value(), panel->ViewOffsetX);
    // The vertical bar runs the other way: its value is its maximum minus the offset, since
    // offsets count up from the south.
    EXPECT_EQ(window->ScrollBarV->value(), window->ScrollBarV->maximum() - panel->ViewOffsetY);
    QTest::mouseClick(window->Button5, Qt::LeftButton); // already the most detailed level
    EXPECT_EQ(panel->Level, 1);

    // A line step of the horizontal bar, then the end of the scroll action.
    const int before = panel->ViewOffsetX;
    window->ScrollBarH->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // One line step moves the view by the bar's single step, and the panel is back in normal paint
    // mode 1 after the action ends.
    EXPECT_EQ(panel->ViewOffsetX, before + window->ScrollBarH->singleStep());
    EXPECT_EQ(panel->PaintMode, 1);
    // The vertical bar's top end shows the north edge.
    window->ScrollBarV->triggerAction(QAbstractSlider::SliderToMinimum);
    // The bar's minimum is its top, which shows the north edge: the largest offset, 600 - h.
    EXPECT_EQ(panel->ViewOffsetY, 600 - h);
    window->ScrollBarV->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(panel->ViewOffsetY, 0);
    QTest::mouseClick(window->Button6, Qt::LeftButton);
    EXPECT_EQ(panel->Level, 0);
}

TEST_F(MainWindowTest, PagesSwitchTheDataSources) {
    open();
    // On page 1 both sources are active; page 2 keeps only DataSource1 (the tie points edited
    // there), page 0 only DataSource2, and page 3 neither.
    EXPECT_TRUE(window->DataSource1->enabled());
    EXPECT_TRUE(window->DataSource2->enabled());
    window->PageControl1->setCurrentIndex(2);
    EXPECT_TRUE(window->DataSource1->enabled());
    EXPECT_FALSE(window->DataSource2->enabled());
    window->PageControl1->setCurrentIndex(0);
    EXPECT_FALSE(window->DataSource1->enabled());
    EXPECT_TRUE(window->DataSource2->enabled());
    window->PageControl1->setCurrentIndex(3);
    EXPECT_FALSE(window->DataSource1->enabled());
    EXPECT_FALSE(window->DataSource2->enabled());
}

TEST_F(MainWindowTest, DataFormatSwitchesTheOrganisationCode) {
    open();
    // The second data format enables the code field and its label; going back to the first
    // disables the field and clears what was typed.
    window->ComboBox1->setCurrentIndex(1);
    EXPECT_TRUE(window->Edit(40)->isEnabled());
    EXPECT_TRUE(window->Label29->isEnabled());
    window->Edit(40)->setText("77");
    window->ComboBox1->setCurrentIndex(0);
    EXPECT_FALSE(window->Edit(40)->isEnabled());
    EXPECT_TRUE(window->Edit(40)->text().isEmpty());
}

// The arrows beside the satellite and PDOP limits step from what was typed, in the system's
// decimal separator, to the next whole number; never below 0.
struct ArrowCase {
    // Row name for the instantiated test.
    const char* name;
    // 45 is the PDOP field and 44 the satellite field; the arrows are picked by this number.
    int edit;
    char separator;
    // Text put in the field before each click; the two fields below hold what the field must show
    // after up and after down.
    const char* typed;
    const char* up;
    const char* down;
};

// "6,5" goes up to 7 and down to 6, a whole "6" goes to 7 and 5, and "abc" counts as 0, giving 1
// and 0; " 3 " is read with its spaces dropped.
const ArrowCase kArrowCases[] = {
    {"PdopWithAComma", 45, ',', "6,5", "7", "6"},  {"PdopWithAPoint", 45, '.', "6.5", "7", "6"},
    {"PdopWhole", 45, ',', "6", "7", "5"},         {"PdopBelowOne", 45, ',', "0,5", "1", "0"},
    {"PdopAtTheMinimum", 45, ',', "0", "1", "0"},  {"PdopNoNumber", 45, ',', "abc", "1", "0"},
    {"SatellitesWhole", 44, ',', " 3 ", "4", "2"},
};

class ArrowTest : public MainWindowTest, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(ArrowTest, StepsFromTheTypedValue) {
    const ArrowCase& c = GetParam();
    open();
    platform::vcl::setDecimalSeparator(c.separator);
    // The page is looked up by its object name so the arrows are on screen before they are
    // clicked.
    window->PageControl1->setCurrentWidget(window->findChild<QWidget*>("TabSheet2"));
    QWidget* arrows = c.edit == 45 ? window->UpDown2 : window->UpDown1;
    QToolButton* up = nullptr;
    QToolButton* down = nullptr;
    for (QToolButton* button : arrows->findChildren<QToolButton*>()) {
        (button->arrowType() == Qt::UpArrow ? up : down) = button;
    }
    ASSERT_NE(up, nullptr);
    ASSERT_NE(down, nullptr);
    QLineEdit* edit = window->Edit(c.edit);
    edit->setText(QString::fromUtf8(c.typed));
    QTest::mouseClick(up, Qt::LeftButton);
    EXPECT_EQ(edit->text(), QString(c.up));
    // Typed again so the down step starts from the typed value, not from the result of the up
    // step.
    edit->setText(QString::fromUtf8(c.typed));
    QTest::mouseClick(down, Qt::LeftButton);
    EXPECT_EQ(edit->text(), QString(c.down));
}

// RowName is the name generator gtest takes as its fourth argument here.
INSTANTIATE_TEST_SUITE_P(Cases, ArrowTest, ::testing::ValuesIn(kArrowCases), testing_support::RowName());

// A route imported from the tracking source, a tie point dragged from it with Shift held, a
// manual route point, a fitting run declined and one accepted, the grid saved and loaded again.
TEST_F(MainWindowTest, RoadFromRouteToSavedGrid) {
    // The tracking source needs the SQLite ODBC driver; without it the test is skipped, not
    // failed.
    if (testing_support::sqliteOdbcDriver().empty()) {
        GTEST_SKIP() << "the SQLite ODBC driver is not installed";
    }
    // The source is registered under this name, which is the one chosen in ComboBox2 below.
    testing_support::OdbcTrackingSource source("georefui_track");
    // The row's date as a day count from 1970-01-01, the day the import range below covers.
    const long long day = QDate(1970, 1, 1).daysTo(QDate(2026, 3, 1));
    testing_support::BlackBoxRow row;
    row.nupe = 42;
    row.date1 = day;
    // Times in seconds: 3600 is 01:00 and 3700 a little later, both inside the 00:00 to 02:00
    // range set below.
    row.time1 = 3600;
    row.course = 90;
    // On the detailed level (800 x 600 over 0.02 x 0.012 degrees), 37.005 is 0.005 / 0.02 * 800 =
    // 200 pixels east and 55.003 is 0.003 / 0.012 * 600 = 150 pixels north, the PixelX and PixelY
    // checked below.
    row.x = 37.005;
    row.y = 55.003;
    source.db().addBlackBox(row);
    row.time1 = 3700;
    row.x = 37.0151;
    row.y = 55.0082;
    source.db().addBlackBox(row);

    open();
    loadMap();
    window->PageControl1->setCurrentIndex(0);
    window->ComboBox2->setCurrentText(QString::fromStdString(source.name()));
    ASSERT_EQ(window->ComboBox2->currentText().toStdString(), source.name());
    // The spaces around the vehicle number are dropped; the imported rows carry VehicleID 42.
    window->Edit(34)->setText(" 42 ");
    window->DateTimePicker5->setDate(QDate(2026, 3, 1));
    window->DateTimePicker6->setTime(QTime(0, 0, 0));
    window->DateTimePicker7->setDate(QDate(2026, 3, 1));
    window->DateTimePicker8->setTime(QTime(2, 0, 0));
    QTest::mouseClick(window->Button2, Qt::LeftButton);
    ASSERT_TRUE(recorder.messages().empty()) << recorder.messages()[0].toStdString();
    auto& route = window->Table2();
    ASSERT_EQ(route.recordCount(), 2);
    route.first();
    EXPECT_EQ(route.asInteger("VehicleID"), 42);
    EXPECT_EQ(route.asInteger("PixelX"), 200);
    EXPECT_EQ(route.asInteger("PixelY"), 150);
    EXPECT_EQ(route.asInteger("Course"), 90);

    // On the detailed level, Shift-drag the first route point 30 pixels east and 40 north.
    window->PageControl1->setCurrentIndex(1);
    // Button5 moves to level 1, the detailed level, whose pixels are those used below.
    QTest::mouseClick(window->Button5, Qt::LeftButton);
    auto* panel = window->MapPanel;
    const QPoint from = panelPoint(200, 150);
    QTest::mousePress(panel, Qt::LeftButton, Qt::ShiftModifier, from);
    // While Shift is held on a route point, the status bar shows that point's vehicle and
    // position.
    EXPECT_EQ(window->StatusBar1->currentMessage(), QString("ID:42  Долгота: 37.005  Широта: 55.003"));
    // The move in between shows that only the release position decides where the tie point goes.
    QTest::mouseMove(panel, from + QPoint(10, -10));
    const QPoint to = from + QPoint(30, -40);
    QTest::mouseRelease(panel, Qt::LeftButton, Qt::ShiftModifier, to);
    auto& ties = window->Table1();
    ASSERT_EQ(ties.recordCount(), 1);
    ties.first();
    EXPECT_EQ(ties.asInteger("ID"), 1);
    // The release position in detailed pixels is where the new tie point is stored.
    const auto at = georef::ui::PanelToDetailed(panel->frame(), to.x(), to.y());
    EXPECT_EQ(ties.asInteger("AbsPixelX"), at.x);
    EXPECT_EQ(ties.asInteger("AbsPixelY"), at.y);
    EXPECT_DOUBLE_EQ(ties.asFloat("DX"), 37.005);
    EXPECT_DOUBLE_EQ(ties.asFloat("DY"), 55.003);
    // PX and PY are where the grid puts DX, DY (200, 150), and Error is the distance to the stored
    // pixel, truncated to an integer.
    EXPECT_EQ(ties.asInteger("PX"), 200);
    EXPECT_EQ(ties.asInteger("PY"), 150);
    EXPECT_EQ(ties.asInteger("Error"), static_cast<int>(std::hypot(at.x - 200, at.y - 150)));

    // Two manual route points by right clicks.
    QTest::mouseClick(panel, Qt::RightButton, Qt::NoModifier, panelPoint(500, 400));
    QTest::mouseClick(panel, Qt::RightButton, Qt::NoModifier, panelPoint(600, 100));
    ASSERT_EQ(route.recordCount(), 4);
    route.last();
    EXPECT_EQ(route.asInteger("VehicleID"), 1);
    EXPECT_EQ(route.asInteger("GMTime"), -2);
    route.prior();
    EXPECT_EQ(route.asInteger("GMTime"), -1);
    EXPECT_NEAR(route.asFloat("PositionX"), 37.0125, 1e-4);
    EXPECT_NEAR(route.asFloat("PositionY"), 55.008, 1e-4);

    // A second tie point from the other imported route point: 3 east and 4 north of it.
    const QPoint second = panelPoint(route.rowAt(1).asInteger("PixelX"), route.rowAt(1).asInteger("PixelY"));
    QTest::mousePress(panel, Qt::LeftButton, Qt::ShiftModifier, second);
    // 3 east and 4 north of where the grid puts it, so the error is hypot(3, 4) = 5.
    QTest::mouseRelease(panel, Qt::LeftButton, Qt::ShiftModifier, second + QPoint(3, -4));
    ASSERT_EQ(ties.recordCount(), 2);
    ties.last();
    EXPECT_EQ(ties.asInteger("ID"), 2);
    EXPECT_EQ(ties.asInteger("Error"), 5);

    // Fitting: "No" keeps the preview only; "Yes" adopts the fitted grid.
    window->PageControl1->setCurrentIndex(3);
    window->Edit(33)->setText("1");
    // After "No" the preview is drawn but nothing is adopted: the memo stays empty, saving stays
    // disabled and the grid keeps its 3 columns.
    recorder.confirmAnswers.push_back(false);
    QTest::mouseClick(window->Button4, Qt::LeftButton);
    EXPECT_EQ(recorder.shown.back().message.text, "Start?");
    EXPECT_TRUE(window->Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(window->Button3->isEnabled());
    EXPECT_EQ(window->map().NodesX, 3);
    const QImage preview = window->Image1->bitmap();
    EXPECT_FALSE(preview.isNull());
    int drawn = 0;
    for (int y = 0; y < preview.height(); ++y) {
        for (int x = 0; x < preview.width(); ++x) {
            drawn += (preview.pixel(x, y) | 0xFF000000u) != qRgb(255, 255, 255) ? 1 : 0;
        }
    }
    EXPECT_GT(drawn, 0);

    recorder.confirmAnswers.push_back(true);
    QTest::mouseClick(window->Button4, Qt::LeftButton);
    ASSERT_TRUE(messageBoxes().empty()) << messageBoxes().back().toStdString();
    EXPECT_EQ(window->map().NodesX, 3);
    EXPECT_EQ(window->map().NodesY, 3);
    // The memo has one line for each of the 3 x 3 nodes, starting with node 0 0.
    EXPECT_EQ(window->Memo1->toPlainText().split('\n').size(), 9);
    EXPECT_TRUE(window->Memo1->toPlainText().startsWith("0 0 "))
        << window->Memo1->toPlainText().toStdString();
    EXPECT_EQ(window->Edit(43)->text(), "1");
    EXPECT_FALSE(window->Edit(39)->text().isEmpty());
    EXPECT_TRUE(window->Button3->isEnabled());
    ties.first();
    const int fittedError = ties.asInteger("Error");
    // The fitted grid brings the first tie point no further from its pixel than the loaded grid
    // did.
    EXPECT_LE(fittedError, static_cast<int>(std::hypot(at.x - 200, at.y - 150)));

    // Saving answered "Yes", then the saved grid loads again.
    recorder.confirmAnswers.push_back(true);
    QTest::mouseClick(window->Button3, Qt::LeftButton);
    EXPECT_EQ(recorder.shown.back().message.text, "Сохранить?");
    const georef::MapState fitted = window->map();
    loadMap();
    EXPECT_EQ(window->map().NodesX, fitted.NodesX);
    for (std::int32_t i = 0; i < fitted.NodesX; ++i) {
        for (std::int32_t j = 0; j < fitted.NodesY; ++j) {
            EXPECT_NEAR(window->map().GridLon(i, j), fitted.GridLon(i, j), 1e-12);
            EXPECT_NEAR(window->map().GridLat(i, j), fitted.GridLat(i, j), 1e-12);
        }
    }
    ties.first();
    EXPECT_EQ(ties.asInteger("Error"), fittedError);
}

TEST_F(MainWindowTest, NavigatorDeletesAtOnceAndClearingAsksFirst) {
    open();
    auto& ties = window->Table1();
    // IDs with a gap, so the navigator's position is checked by ID rather than by row number.
    for (int id : {1, 2, 4, 5}) {
        ties.append();
        ties.setInteger("ID", id);
        ties.post();
    }
    window->PageControl1->setCurrentIndex(2);
    window->DBNavigator1->First();
    window->DBNavigator1->Next();
    EXPECT_EQ(ties.asInteger("ID"), 2);
    window->DBNavigator1->Last();
    // Delete removes the current (last) row without asking.
    window->DBNavigator1->Delete();
    EXPECT_TRUE(recorder.shown.empty());
    EXPECT_EQ(ties.recordCount(), 3);

    // Stored fields are edited in place; calculated ones are not editable.
    const QModelIndex dx = window->DataSource1->index(0, 5);
    EXPECT_TRUE(window->DataSource1->setData(dx, "37.25", Qt::EditRole));
    EXPECT_DOUBLE_EQ(ties.rowAt(0).asFloat("DX"), 37.25);
    EXPECT_FALSE(window->DataSource1->flags(window->DataSource1->index(0, 3)).testFlag(Qt::ItemIsEditable));

    // Clearing all points asks first: "No" keeps the three rows and "Yes" removes them.
    recorder.confirmAnswers.push_back(false);
    QTest::mouseClick(window->Button9, Qt::LeftButton);
    EXPECT_EQ(recorder.shown.back().message.text, "Удалить ВСЕ точки?!!");
    EXPECT_EQ(ties.recordCount(), 3);
    recorder.confirmAnswers.push_back(true);
    QTest::mouseClick(window->Button9, Qt::LeftButton);
    EXPECT_EQ(ties.recordCount(), 0);
}

// "Start?", "Сохранить?" and "Удалить ВСЕ точки?!!" are the same kind of question: a Yes/No box
// that ends only with one of its buttons.
TEST_F(MainWindowTest, TheThreeQuestionsAskAlike) {
    open();
    loadMap();
    recorder.clear();
    // Three "No" answers, taken in the order of the three calls below.
    recorder.confirmAnswers = {false, false, false};
    // The click handlers are called directly, so the three questions are recorded in this order.
    window->Button4Click();
    window->Button3Click();
    window->Button9Click();
    const QString texts[] = {"Start?", "Сохранить?", "Удалить ВСЕ точки?!!"};
    ASSERT_EQ(recorder.shown.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(recorder.shown[k].kind, DialogRecorder::Shown::Kind::Confirm);
        EXPECT_EQ(recorder.shown[k].message.text, texts[k]);
        EXPECT_EQ(recorder.shown[k].message.caption, TMainW::kConfirmCaption);
        EXPECT_EQ(recorder.shown[k].message.icon, platform::vcl::MessageIcon::Question);
    }
}

TEST_F(MainWindowTest, ResizeWipesTheFitView) {
    open();
    window->PageControl1->setCurrentIndex(3);
    QTest::qWait(0);
    // Painted red so the test can see that the resize replaced the bitmap with a white one the
    // size of Image1.
    window->Image1->bitmap().fill(Qt::red);
    window->resize(window->width() + 40, window->height() + 30);
    QTest::qWait(0);
    const QImage& bitmap = window->Image1->bitmap();
    EXPECT_EQ(bitmap.size(), window->Image1->size());
    EXPECT_EQ(bitmap.pixel(5, 5) | 0xFF000000u, qRgb(255, 255, 255));
}

} // namespace

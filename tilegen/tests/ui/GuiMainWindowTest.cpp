/*
 * Drives the converter's main window through its widgets: layout, the zoom series, opening
 * GeoSets, layer check marks, tile counts, conversion runs, stopping and refusals. A
 * DialogRecorder collects the messages shown and answers file dialogs from a queue the tests fill.
 * The MainWindow fixture points the converter's exe folder into a temporary directory. Runs write
 * archives under "Импорт/<prefix>/" there and work files under "Временные файлы". Parameterised
 * suites reuse the fixture through WithParamInterface and get their case names from RowName.
 */
#include "tilegen/ui/Mapf.h"
#include "tilegen/ui/Progressf.h"

#include "platform/archive/tests/ZipRead.h"
#include "platform/images/Bmp.h"
#include "platform/mapcontrol/MapControl.h"
#include "platform/vcl/Convert.h"
#include "platform/vcl/Text.h"
#include "testing/DialogRecorder.h"
#include "testing/GeoSetBuilder.h"
#include "testing/NumericLocale.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tilegen {
namespace {

namespace fs = std::filesystem;
using platform::vcl::FloatToStr;
using platform::vcl::qs;
using testing_support::DialogRecorder;
using testing_support::TempDir;

// Sorted so results do not depend on the order of members in the archive.
std::vector<std::string> zipMembers(const fs::path& path) {
    std::vector<std::string> names = testing_support::zipMemberNames(path);
    std::sort(names.begin(), names.end());
    return names;
}

// Returns the data of the first member with that name, or an empty string when there is none.
std::string zipMember(const fs::path& path, const std::string& name) {
    for (auto& member : testing_support::readZipMembers(path)) {
        if (member.name == name) {
            return std::move(member.data);
        }
    }
    return {};
}

long countEnding(const std::vector<std::string>& names, const std::string& ending) {
    return std::count_if(names.begin(), names.end(), [&](const std::string& n) {
        // The size check keeps compare from starting before the name's first character.
        return n.size() >= ending.size() && n.compare(n.size() - ending.size(), ending.size(), ending) == 0;
    });
}

// Waits, processing events, until the condition holds or the time is up.
template <class Condition> bool waitFor(Condition condition, int ms = 5000) {
    return QTest::qWaitFor(condition, ms);
}

class MainWindow : public ::testing::Test {
protected:
    MainWindow() {
        // Fixed to "." so the number texts the tests build and read match the window's; the locale
        // test sets "," on its own.
        platform::vcl::setDecimalSeparator('.');
        exeDir = dir / "exe";
        fs::create_directories(exeDir);
        // Archives and the work folder are created beneath this folder, which lives inside the
        // test's temporary directory.
        form.Converter->ExeDir = exeDir;
    }

    fs::path writeTown() {
        return testing_support::writeGeoSet(dir / "map", "town.gst", testing_support::demoTown());
    }

    void open(const fs::path& geoset) {
        // The queued path answers the open dialog that Button3 shows.
        dialogs.openAnswers.push_back(qs(geoset.string()));
        form.Button3->click();
    }

    // Count and factor are set before the zoom, and any of the three changes may recount the
    // series.
    void series(const QString& zoom, const QString& factor, int count) {
        form.eFactor->setText(factor);
        form.seScalesCount->setValue(count);
        form.eZoomMax->setText(zoom);
    }

    // The zoom at which the map is `pixels` wide: the width shrinks as the zoom grows.
    QString zoomForWidth(double pixels) {
        const QString start = form.eZoomMax->text();
        // With one scale, PixelWidth is the map's width at the current zoom. This leaves the
        // series at one scale with factor 2.
        series(start, "2", 1);
        const double width = form.Converter->PixelWidth;
        EXPECT_GT(width, 0.0);
        // Width times zoom stays constant: a map 2000 pixels wide at zoom 10 is 1000 wide at 10 *
        // 2000 / 1000 = 20.
        return qs(FloatToStr(platform::vcl::StrToFloat(platform::vcl::ss(start)) * width / pixels));
    }

    // Presses "Конверт"; returns when the run is over. A run still going after a minute is stopped.
    void convert(std::function<void()> duringRun = {}) {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // A hung run is ended through the same flag a stop would set, so the test finishes instead
        // of blocking.
        QObject::connect(&watchdog, &QTimer::timeout, [this] { form.Converter->StopRequested = true; });
        watchdog.start(60000);
        if (duringRun) {
            // A zero-delay timer fires from the events processed during the run, which lets
            // `duringRun` act while the click has not yet returned.
            QTimer::singleShot(0, duringRun);
        }
        form.Button5->click();
        // The watchdog is still active only if it never fired.
        EXPECT_TRUE(watchdog.isActive()) << "the run hung and was stopped";
    }

    fs::path archive(const std::string& prefix, char letter) const {
        return exeDir / "Импорт" / prefix / (prefix + letter + ".glo");
    }

    TempDir dir;
    fs::path exeDir;
    DialogRecorder dialogs;
    // Declared before `form`, which is given its address; members are destroyed in reverse order,
    // so the form goes first.
    TfmProgress progress;
    TForm1 form{&progress};
};

TEST_F(MainWindow, StartsWithItsDefaultsAndRefusesAConversionWithoutAZoomSeries) {
    EXPECT_EQ(form.windowTitle(), "Zorvane");
    EXPECT_EQ(form.pos(), QPoint(192, 119));
    EXPECT_EQ(form.size(), QSize(1065, 848));
    EXPECT_EQ(form.eZoomMax->text(), "10");
    EXPECT_EQ(form.eFactor->text(), "2");
    EXPECT_EQ(form.seScalesCount->value(), 1);
    EXPECT_EQ(form.seScalesCount->maximum(), 26); // one letter per scale
    EXPECT_TRUE(form.eZoomMin->text().isEmpty());
    EXPECT_EQ(form.clbLayers->count(), 0);
    EXPECT_FALSE(progress.isVisible());

    // With no zoom min shown the conversion is refused, and neither the import nor the work folder
    // may appear.
    form.Button5->click();
    EXPECT_EQ(dialogs.messages(), std::vector<QString>{"'' is not a valid floating point value"});
    EXPECT_FALSE(form.Converting);
    EXPECT_FALSE(fs::exists(exeDir / "Импорт"));
    EXPECT_FALSE(fs::exists(exeDir / "Временные файлы"));
}

// A width of -1 leaves the size unchecked, as for labels that size themselves.
struct ControlCase {
    const char* name; // the control's object name
    int left, top, width, height;
    const char* text; // caption or default text; nullptr where there is none
};

const ControlCase kControls[] = {
    {"Map1", 8, 37, 768, 768, nullptr},
    {"ToolBar1", 0, 0, 1065, 29, nullptr},
    {"ToolButton1", 0, 2, 23, 22, nullptr},
    {"ToolButton2", 23, 2, 23, 22, nullptr},
    {"ToolButton3", 46, 2, 23, 22, nullptr},
    {"ToolButton4", 69, 2, 23, 22, nullptr},
    {"eCenterX", 792, 56, 113, 21, ""},
    {"eCenterXLabel", 792, 40, -1, -1, "ЦентрX"},
    {"eCenterY", 928, 56, 113, 21, ""},
    {"eCenterYLabel", 928, 40, -1, -1, "ЦентрY"},
    {"eZoomMax", 792, 104, 113, 21, "10"},
    {"eZoomMaxLabel", 792, 88, -1, -1, "Zoom max"},
    {"eZoomMin", 928, 104, 113, 21, ""},
    {"eZoomMinLabel", 928, 88, -1, -1, "Zoom min"},
    {"seScalesCount", 792, 152, 113, 22, nullptr},
    {"seScalesCountLabel", 792, 136, -1, -1, "Кол-во масштабов"},
    {"eFilesCount", 928, 152, 113, 21, ""},
    {"eFilesCountLabel", 928, 136, -1, -1, "Файлов всего"},
    {"eFactor", 792, 208, 113, 21, "2"},
    {"eFactorLabel", 792, 192, -1, -1, "Коэф. масштабир."},
    {"eMaxFCount", 928, 208, 113, 21, ""},
    {"eMaxFCountLabel", 928, 192, -1, -1, "Max файлов в масшт."},
    {"eName", 792, 256, 113, 21, ""},
    {"eNameLabel", 792, 240, -1, -1, "Наименование"},
    {"ePrefix", 928, 256, 113, 21, ""},
    {"ePrefixLabel", 928, 240, -1, -1, "Префикс"},
    {"clbLayers", 792, 304, 249, 385, nullptr},
    {"clbLayersLabel", 792, 288, -1, -1, "Слои"},
    {"Button3", 792, 712, 249, 25, "Открыть GeoSet"},
    {"Button1", 792, 744, 249, 25, "Параметры карты"},
    {"Button5", 792, 776, 249, 25, "Конверт"},
};

class Layout : public MainWindow, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(Layout, PlacesTheControlWithItsCaption) {
    const ControlCase& c = GetParam();
    const auto* widget = form.findChild<QWidget*>(c.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->pos(), QPoint(c.left, c.top));
    if (c.width >= 0) {
        EXPECT_EQ(widget->size(), QSize(c.width, c.height));
    }
    if (c.text == nullptr) {
        return;
    }
    // The text is read from a label, a button or, failing both, a line edit; four of the edits
    // must be read-only and the rest editable.
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        EXPECT_EQ(label->text(), QString(c.text));
    } else if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        EXPECT_EQ(button->text(), QString(c.text));
    } else {
        const auto* edit = qobject_cast<const QLineEdit*>(widget);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), QString(c.text));
        const bool readOnly = QStringList{"eCenterX", "eCenterY", "eZoomMin", "eFilesCount"}.contains(c.name);
        EXPECT_EQ(edit->isReadOnly(), readOnly);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Layout, ::testing::ValuesIn(kControls), testing_support::RowName());

TEST_F(MainWindow, ListsLayersInRowsThirteenPixelsHigh) {
    open(writeTown());
    // Shown so that visualItemRect reports laid-out rows.
    form.show();
    ASSERT_GE(form.clbLayers->count(), 2);
    EXPECT_EQ(form.clbLayers->visualItemRect(form.clbLayers->item(0)).height(), 13);
    EXPECT_EQ(form.clbLayers->visualItemRect(form.clbLayers->item(1)).top(),
              13 + form.clbLayers->visualItemRect(form.clbLayers->item(0)).top());
}

// `zoomMin` holds the expected eZoomMin text, or the last message shown when `error` is set.
struct SeriesCase {
    const char* name;
    const char* zoom;
    const char* factor;
    int count;
    const char* zoomMin; // or the error shown
    bool error;
};

// With one scale nothing is divided, so factor 0 still shows zoom 10. Two scales give 10/0 and
// 0/0, and 1e300 / 1e-300 exceeds the double range.
const SeriesCase kSeries[] = {
    {"oneScale", "10", "2", 1, "10", false},
    {"fourScales", "10", "2", 4, "1.25", false},
    {"zeroFactorOneScale", "10", "0", 1, "10", false},
    {"zeroFactor", "10", "0", 2, "Floating point division by zero", true},
    {"zeroFactorZeroZoom", "0", "0", 2, "Invalid floating point operation", true},
    {"zoomNotANumber", "1O", "2", 2, "'1O' is not a valid floating point value", true},
    {"factorNotANumber", "10", "", 2, "'' is not a valid floating point value", true},
    {"quotientOverflows", "1e300", "1e-300", 3, "Floating point overflow", true},
};

class ZoomSeries : public MainWindow, public ::testing::WithParamInterface<SeriesCase> {};

TEST_P(ZoomSeries, ShowsZoomMinOrTheError) {
    const SeriesCase& c = GetParam();
    // A valid series 20, 4, 2 shows "5" first, so each case's result is seen as a change made by
    // its own inputs.
    series("20", "4", 2);
    ASSERT_EQ(form.eZoomMin->text(), "5");
    dialogs.clear();
    form.seScalesCount->setValue(c.count);
    form.eFactor->setText(c.factor);
    form.eZoomMax->setText(c.zoom);
    if (c.error) {
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_EQ(dialogs.messages().back(), c.zoomMin);
    } else {
        EXPECT_TRUE(dialogs.messages().empty());
        EXPECT_EQ(form.eZoomMin->text(), c.zoomMin);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ZoomSeries, ::testing::ValuesIn(kSeries), testing_support::RowName());

TEST_F(MainWindow, OpensAGeoSetThroughTheDialogAndListsItsLayers) {
    // A cancelled dialog must leave the layer list empty.
    dialogs.openAnswers.push_back(std::nullopt); // cancelled: nothing changes
    form.Button3->click();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].file.title, "Open file");
    EXPECT_EQ(dialogs.shown[0].file.filter, "All files|*.*");
    EXPECT_TRUE(dialogs.shown[0].file.mustExist);
    EXPECT_EQ(form.clbLayers->count(), 0);

    open(writeTown());
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front().toStdString();
    const auto layers = form.Map1->get_Layers();
    ASSERT_EQ(form.clbLayers->count(), 4);
    ASSERT_EQ(layers.LayerCount(), 4);
    const QStringList names{"Подписи", "Дома", "Улицы", "Река"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(form.clbLayers->item(i)->text(), names[i]);
        EXPECT_EQ(form.clbLayers->item(i)->checkState() == Qt::Checked,
                  layers.LayerItem(i + 1).LayerVisible());
    }
    EXPECT_EQ(form.eName->text(), qs(form.Map1->TitleText()));
    EXPECT_EQ(form.ePrefix->text(), form.eName->text());
    EXPECT_FALSE(form.Map1->get_Title().TitleVisible());
    EXPECT_EQ(form.eZoomMax->text(), qs(FloatToStr(form.Map1->Zoom())));
    EXPECT_EQ(form.eCenterX->text(), qs(FloatToStr(form.Map1->CenterX())));
    EXPECT_FALSE(form.eZoomMin->text().isEmpty());

    // The same map again: its zoom prints as eZoomMax already does, so no change event recounts.
    form.eFilesCount->setText("kept");
    open(dir / "map" / "town.gst");
    EXPECT_EQ(form.eFilesCount->text(), "kept");
    EXPECT_EQ(form.clbLayers->count(), 4);

    // A file that is no GeoSet: the error is shown, the layer list shows the map without the
    // layers that were removed before the load, and the typed name and prefix stay.
    testing_support::writeFile(dir / "notes.txt", "no map here\n");
    form.eName->setText("typed name");
    form.ePrefix->setText("typed");
    dialogs.clear();
    open(dir / "notes.txt");
    EXPECT_EQ(dialogs.messages().size(), 1u);
    // The handle taken before the failed load still reflects the map, which now has no layers.
    EXPECT_EQ(layers.LayerCount(), 0);
    EXPECT_EQ(form.clbLayers->count(), 0);
    EXPECT_EQ(form.eName->text(), "typed name");
    EXPECT_EQ(form.ePrefix->text(), "typed");
}

TEST_F(MainWindow, ACheckMarkShowsOrHidesOnlyItsLayerAndTheEditsFollowTheRedraw) {
    open(writeTown());
    const auto layers = form.Map1->get_Layers();
    std::vector<bool> before;
    for (int i = 1; i <= layers.LayerCount(); ++i) {
        before.push_back(layers.LayerItem(i).LayerVisible());
    }
    form.eCenterX->setText("stale");
    const Qt::CheckState now = form.clbLayers->item(1)->checkState();
    // Toggling list row 1 must flip map layer 2 only.
    form.clbLayers->item(1)->setCheckState(now == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    for (int i = 1; i <= layers.LayerCount(); ++i) {
        EXPECT_EQ(layers.LayerItem(i).LayerVisible(), i == 2 ? !before[1] : before[i - 1]) << i;
    }
    // eCenterX is refreshed after the redraw, which comes later through the event loop, so the
    // test waits for it.
    EXPECT_TRUE(waitFor([&] { return form.eCenterX->text() != "stale"; }));
    EXPECT_EQ(form.eCenterX->text(), qs(FloatToStr(form.Map1->CenterX())));
}

TEST_F(MainWindow, OnlyTypingIntoZoomMaxZoomsTheMap) {
    open(writeTown());
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const double zoom = form.Map1->Zoom();
    form.seScalesCount->setValue(3);
    form.eFactor->setText("3");
    // Changing the scale count and factor recounts the series but leaves the map's zoom alone.
    EXPECT_EQ(form.Map1->Zoom(), zoom);

    form.eZoomMax->setFocus();
    form.eZoomMax->selectAll();
    // Counting MapDraw signals shows when the redraw for the partly typed "2." has happened.
    QSignalSpy redraws(form.Map1, &platform::mapcontrol::TMap::MapDraw);
    QTest::keyClicks(form.eZoomMax, "2.");
    // The redraw of zoom 2 leaves the typed text alone.
    ASSERT_TRUE(waitFor([&] { return redraws.count() > 0; }));
    QTest::keyClicks(form.eZoomMax, "5");
    EXPECT_EQ(form.eZoomMax->text(), "2.5");
    EXPECT_DOUBLE_EQ(form.Map1->Zoom(), 2.5);
    // Three scales with factor 3: zoom min = 2.5 / 3 / 3.
    EXPECT_EQ(form.eZoomMin->text(), qs(FloatToStr(2.5 / 3 / 3)));
}

TEST_F(MainWindow, CountsTilesAndMarksTooManyInRed) {
    open(writeTown());
    const QColor normal = form.eMaxFCount->palette().color(QPalette::Text);
    // Halve the zoom until a scale has more than 20000 tiles.
    double zoom = platform::vcl::StrToFloat(platform::vcl::ss(form.eZoomMax->text()));
    series(form.eZoomMax->text(), "2", 2);
    // At most 40 halvings; each smaller zoom widens the map and raises the per-scale count.
    for (int i = 0; i < 40 && form.Converter->Params.MaxFCount <= 20000; ++i) {
        zoom /= 2;
        form.eZoomMax->setText(qs(FloatToStr(zoom)));
    }
    ASSERT_GT(form.Converter->Params.MaxFCount, 20000);
    EXPECT_EQ(form.eMaxFCount->text(), QString::number(form.Converter->Params.MaxFCount));
    EXPECT_EQ(form.eFilesCount->text(), QString::number(form.Converter->Params.FilesCount));
    EXPECT_GT(form.Converter->Params.FilesCount, form.Converter->Params.MaxFCount); // the second scale adds
    EXPECT_EQ(form.eMaxFCount->palette().color(QPalette::Text), QColor(Qt::red));

    // Undoing two halvings must bring the count back to the limit or below, and the colour back to
    // the normal one.
    form.eZoomMax->setText(qs(FloatToStr(zoom * 4)));
    ASSERT_LE(form.Converter->Params.MaxFCount, 20000);
    EXPECT_EQ(form.eMaxFCount->palette().color(QPalette::Text), normal);
}

TEST_F(MainWindow, ConvertsTwoScalesIntoTheirArchives) {
    open(writeTown());
    // 1000 pixels need TilesAcross(1000) = 2 columns; the second scale at half the zoom is 2000
    // pixels wide, and TilesAcross(2000) = 3.
    series(zoomForWidth(1000), "2", 2); // 2 tile columns, then 3
    form.ePrefix->setText("demo");
    const int files = form.Converter->Params.FilesCount;
    ASSERT_GT(files, 0);
    const double zoomBefore = form.Map1->Zoom();

    convert();
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front().toStdString();
    EXPECT_FALSE(form.Converting);
    EXPECT_FALSE(progress.isVisible());
    EXPECT_FALSE(form.SnapshotRequested());
    EXPECT_TRUE(form.Map1->isVisibleTo(&form));
    // After the run the map is visible again at the zoom it had before.
    EXPECT_EQ(form.Map1->Zoom(), zoomBefore);

    long tiles = 0;
    for (const char letter : {'A', 'B'}) {
        const std::vector<std::string> members = zipMembers(archive("demo", letter));
        const std::string scale = std::string("demo") + letter;
        // Each scale's archive holds one map.rgn, one grid.dat, one <prefix><letter>.inf, and
        // tiles for every other member.
        EXPECT_EQ(countEnding(members, "map.rgn"), 1) << scale;
        EXPECT_EQ(countEnding(members, "grid.dat"), 1) << scale;
        EXPECT_EQ(countEnding(members, scale + ".inf"), 1) << scale;
        EXPECT_EQ(countEnding(members, ".bmp"), static_cast<long>(members.size()) - 3) << scale;
        tiles += countEnding(members, ".bmp");
    }
    // The tiles of both archives together equal the count shown before the run.
    EXPECT_EQ(tiles, files);
    EXPECT_FALSE(fs::exists(archive("demo", 'C')));
    EXPECT_FALSE(fs::exists(exeDir / "Временные файлы"));

    const platform::images::Image tile =
        platform::images::decodeBmp(zipMember(archive("demo", 'A'), "demoA0_00_00.bmp"), "demoA0_00_00.bmp");
    EXPECT_EQ(tile.width, 768);
    EXPECT_EQ(tile.height, 768);
    // Bytes 28 and 29 of a bitmap file hold its bits per pixel.
    const std::string header = zipMember(archive("demo", 'A'), "demoA0_00_00.bmp").substr(28, 2);
    EXPECT_EQ(header, std::string("\x08\x00", 2)); // 8 bits per pixel
}

TEST_F(MainWindow, StopEndsTheRunAndTheNextRunStartsFromZero) {
    open(writeTown());
    // 10.5 views wide makes 11 tile columns, so the run lasts long enough to be stopped partway.
    series(zoomForWidth(768 * 10.5), "2", 2);
    form.ePrefix->setText("demo");
    ASSERT_GT(form.Converter->Params.MaxFCount, 40);

    convert([this] {
        // Waits up to 30 s for 5 % progress, then clicks the progress window's stop button.
        waitFor([this] { return form.Converter->ProgressPercent >= 5; }, 30000);
        QTest::mouseClick(progress.Button1, Qt::LeftButton);
    });
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_FALSE(progress.isVisible());
    EXPECT_FALSE(form.Converting);
    EXPECT_TRUE(form.Map1->isVisibleTo(&form));
    // The stopped scale's archive holds the region file and whole batches of 101 tiles; the
    // tiles since the last packing wait in the work folder.
    const std::vector<std::string> packed = zipMembers(archive("demo", 'A'));
    EXPECT_EQ(countEnding(packed, "map.rgn"), 1);
    EXPECT_EQ(countEnding(packed, ".inf"), 0);
    EXPECT_EQ(countEnding(packed, ".bmp") % 101, 0);
    EXPECT_FALSE(fs::exists(archive("demo", 'B')));
    long waiting = 0;
    for (const auto& entry : fs::directory_iterator(exeDir / "Временные файлы")) {
        waiting += entry.path().extension() == ".bmp";
    }
    EXPECT_GT(waiting, 0);
    // Fewer than a whole batch of 101 can be waiting.
    EXPECT_LE(waiting, 100);

    // The next run: a new worker, the bar back at 0, the whole series written.
    series(zoomForWidth(1000), "2", 2);
    int barAtStart = -1;
    QString labelAtStart;
    convert([&] {
        // Read at the first event of the new run, before any tile advances the bar.
        barAtStart = progress.CGauge1->value();
        labelAtStart = progress.Label1->text();
    });
    EXPECT_EQ(barAtStart, 0);
    EXPECT_EQ(labelAtStart, QStringLiteral("Осталось "));
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(countEnding(zipMembers(archive("demo", 'B')), "grid.dat"), 1);
}

TEST_F(MainWindow, ADisplayEndedFromOutsideStopsTheRunAndItsLateEndEndsNoLaterRun) {
    open(writeTown());
    // Taken first, because zoomForWidth sets the series to one scale.
    const QString fullSeriesZoom = zoomForWidth(1000);
    series(zoomForWidth(768 * 10.5), "2", 1);
    form.ePrefix->setText("demo");
    // The application quitting ends every event loop, the progress window's too, while the worker
    // may be waiting for a tile that only this thread can paint.
    convert([this] {
        waitFor([this] { return form.Converter->ProgressPercent >= 2; }, 30000);
        // Ends the progress window's loop from outside, as quitting the application would.
        progress.done(0);
    });
    EXPECT_FALSE(form.Converting);
    EXPECT_FALSE(form.Converter->Busy);
    EXPECT_FALSE(progress.isVisible());
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(countEnding(zipMembers(archive("demo", 'A')), ".inf"), 0); // stopped, not finished

    // The stopped run's end notice arrives after its display is gone; the next run still shows
    // its window and writes every scale whole.
    QCoreApplication::processEvents();
    series(fullSeriesZoom, "2", 2);
    const int files = form.Converter->Params.FilesCount;
    bool shown = false;
    // Checked inside the run: the late notice must not have ended the new run's display.
    convert([&] { shown = progress.isVisible(); });
    EXPECT_TRUE(shown);
    EXPECT_TRUE(dialogs.messages().empty());
    long tiles = 0;
    for (const char letter : {'A', 'B'}) {
        const std::vector<std::string> members = zipMembers(archive("demo", letter));
        EXPECT_EQ(countEnding(members, ".inf"), 1) << letter;
        EXPECT_EQ(countEnding(members, "grid.dat"), 1) << letter;
        EXPECT_GT(countEnding(members, ".bmp"), 0) << letter;
        tiles += countEnding(members, ".bmp");
    }
    EXPECT_EQ(tiles, files);
}

TEST_F(MainWindow, AnErrorInTheRunIsShownAndTheWindowStaysUsable) {
    open(writeTown());
    series(zoomForWidth(1000), "2", 1);
    form.ePrefix->setText("demo");
    // A file where the work folder belongs: no tile can be saved.
    testing_support::writeFile(exeDir / "Временные файлы", "in the way");

    convert();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_FALSE(progress.isVisible());
    EXPECT_FALSE(form.Converting);
    EXPECT_FALSE(form.Converter->Busy);
    EXPECT_TRUE(form.Map1->isVisibleTo(&form));

    // With the file gone, the same settings must convert without error, so the failed run left
    // nothing that blocks the next one.
    fs::remove(exeDir / "Временные файлы");
    dialogs.clear();
    convert();
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front().toStdString();
    EXPECT_EQ(countEnding(zipMembers(archive("demo", 'A')), ".inf"), 1);
}

struct RefusalCase {
    const char* name;
    const char* factor;
    int count;
    const char* prefix;
    double zoom; // times the zoom at which the map is 1000 pixels wide
    const char* message;
    // When `message` is null, only the count of messages is checked.
    bool loadFails = false; // a GeoSet fails to load after the map was open
};

// Two scales with factor -2 make scale B's zoom negative. 1/600 of the 1000-pixel zoom widens the
// map 600 times, to far more tiles than an archive holds.
const RefusalCase kRefusals[] = {
    {"prefixWithAFolder", "2", 1, "../demo", 1.0, nullptr},
    {"factorZero", "0", 2, "demo", 1.0, nullptr},
    {"zoomNegative", "2", 1, "demo", -1.0, "Zoom масштаба A (-%1) должен быть положительным числом"},
    {"secondZoomNegative", "-2", 2, "demo", 1.0, "Zoom масштаба B (-%1) должен быть положительным числом"},
    {"noLayersAfterAFailedLoad", "2", 1, "demo", 1.0, "На карте нет слоёв: откройте GeoSet", true},
    // %2: the tiles of the scale, as counted for the window.
    {"moreTilesThanAnArchiveHolds", "2", 1, "demo", 1.0 / 600,
     "Файлов в масштабе A не может быть больше 65531 (нужно %2): архив масштаба вмещает 65534 файла "
     "вместе с map.rgn, demoA.inf и grid.dat"},
};

class Refusal : public MainWindow, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, StartsNoRunAndKeepsTheEarlierArchives) {
    const RefusalCase& c = GetParam();
    open(writeTown());
    const double zoom = platform::vcl::StrToFloat(platform::vcl::ss(zoomForWidth(1000))) * c.zoom;
    const fs::path earlier = archive("demo", 'A');
    fs::create_directories(earlier.parent_path());
    testing_support::writeFile(earlier, "an earlier run");
    if (c.loadFails) {
        testing_support::writeFile(dir / "notes.txt", "no map here\n");
        open(dir / "notes.txt");
    }
    form.seScalesCount->setValue(c.count);
    form.eFactor->setText(c.factor);
    form.eZoomMax->setText(qs(FloatToStr(zoom)));
    form.ePrefix->setText(c.prefix);
    dialogs.clear();
    QString expected(c.message);
    if (expected.contains("%1")) {
        // %1 is the refused zoom without its sign. For two scales it is scale B's zoom: a zoom z
        // with factor -2 gives -z/2, shown as z/2 after the minus.
        expected = expected.arg(qs(FloatToStr(std::abs(zoom) / (c.count > 1 ? 2 : 1))));
    }
    if (expected.contains("%2")) {
        ASSERT_GT(form.Converter->Params.MaxFCount, 65531) << "the map is too small for this case";
        // %2 takes the count the window computed for the scale.
        expected.replace("%2", QString::number(form.Converter->Params.MaxFCount));
    }

    convert();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    if (c.message != nullptr) {
        EXPECT_EQ(dialogs.messages()[0], expected);
    }
    EXPECT_FALSE(form.Converting);
    EXPECT_FALSE(progress.isVisible());
    EXPECT_EQ(testing_support::readFile(earlier), "an earlier run");
    // A refused run must not create the work folder.
    EXPECT_FALSE(fs::exists(exeDir / "Временные файлы"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(kRefusals), testing_support::RowName());

// Under the users' locale the edit boxes show and read the class library's separator ",", and
// neither the start nor opening a GeoSet raises an error, whatever the C library's numbers are.
TEST(UsersLocale, WindowShowsTheSeparatorOfTheUserAndNoError) {
    testing_support::NumericLocale numbers(testing_support::kUsersLocale);
    // When the locale cannot be set, the test is skipped rather than run under a different locale.
    if (!numbers.ok()) {
        GTEST_SKIP() << testing_support::kUsersLocale << " is not generated on this machine";
    }
    // Restores the separator when the test ends, even after a failed ASSERT.
    struct SeparatorRestorer {
        char before = platform::vcl::decimalSeparator();
        ~SeparatorRestorer() { platform::vcl::setDecimalSeparator(before); }
    } restorer;
    platform::vcl::setDecimalSeparator(',');
    TempDir dir;
    DialogRecorder dialogs;
    TfmProgress progress;
    TForm1 form{&progress};
    form.Converter->ExeDir = dir.path();

    EXPECT_EQ(form.eZoomMax->text(), "10");
    form.eFactor->setText("4");
    form.seScalesCount->setValue(2);
    // 10 / 4 = 2.5 shows as "2,5", and "0,5" is read with the comma, giving 10 / 0.5 = 20.
    EXPECT_EQ(form.eZoomMin->text(), "2,5");
    form.eFactor->setText("0,5");
    EXPECT_EQ(form.eZoomMin->text(), "20");
    form.eFactor->setText("2");

    dialogs.openAnswers.push_back(
        qs(testing_support::writeGeoSet(dir / "map", "town.gst", testing_support::demoTown()).string()));
    form.Button3->click();
    EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front().toStdString();
    ASSERT_EQ(form.clbLayers->count(), 4);
    const double zoom = form.Map1->Zoom();
    EXPECT_TRUE(form.eZoomMax->text().contains(',')) << form.eZoomMax->text().toStdString();
    // A tolerance scaled by the zoom allows for the rounding of the number shown as text.
    EXPECT_NEAR(platform::vcl::StrToFloat(platform::vcl::ss(form.eZoomMax->text())), zoom, zoom * 1e-14);
    EXPECT_NEAR(platform::vcl::StrToFloat(platform::vcl::ss(form.eZoomMin->text())), zoom / 2, zoom * 1e-14);
    EXPECT_NEAR(platform::vcl::StrToFloat(platform::vcl::ss(form.eCenterX->text())), form.Map1->CenterX(),
                1e-9);
    EXPECT_NEAR(platform::vcl::StrToFloat(platform::vcl::ss(form.eCenterY->text())), form.Map1->CenterY(),
                1e-9);
    EXPECT_TRUE(dialogs.messages().empty());
}

} // namespace
} // namespace tilegen

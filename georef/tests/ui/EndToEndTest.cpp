// The road of one map through the system: a GeoSet converted into tiles by the tile generator's
// converter, one scale unpacked, its tiles turned into GIF sheets, the sheets loaded here, tie
// points added with the mouse, a grid fitted and saved, and the saved grid loaded again.

#include "georef/core/MapState.h"
#include "georef/tests/ui/PyramidFixture.h"
#include "georef/tests/ui/WorkFolder.h"
#include "georef/ui/Mainf.h"

#include "platform/archive/tests/ZipRead.h"
#include "platform/dataset/Table.h"
#include "platform/mapcontrol/MapCore.h"
#include "platform/vcl/Convert.h"
#include "testing/DialogRecorder.h"
#include "testing/TempDir.h"
#include "tilegen/core/TileBitmap.h"
#include "tilegen/core/Tmapinfoconvu.h"
#include "tilegen/tests/MapFixture.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

namespace fs = std::filesystem;

// 0.1 degrees across and 700 / 1000 of that up: 1000 x 700 pixels at the first scale, two tiles.
const tilegen_testing::Rect kArea{37.5, 55.7, 37.6, 55.7 + 0.1 * 700.4 / 1000.4};

// Makes every tile of the unpacked scale a GIF sheet of the same name.
void tilesToSheets(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".bmp") {
            continue;
        }
        QImage tile(QString::fromStdString(entry.path().string()));
        ASSERT_FALSE(tile.isNull()) << entry.path();
        fs::path gif = entry.path();
        gif.replace_extension(".gif");
        georef_fixture::writeGif(gif, tile.width(), tile.height(), [&](std::int32_t x, std::int32_t y) {
            return georef_fixture::paletteIndex(tile.pixel(x, y));
        });
    }
}

int errorSum(platform::dataset::Table& ties) {
    int sum = 0;
    for (ties.first(); !ties.eof(); ties.next()) {
        sum += ties.asInteger("Error");
    }
    return sum;
}

TEST(EndToEnd, GeoSetTilesSheetsTiePointsFittedGrid) {
    platform::vcl::setDecimalSeparator('.');
    testing_support::TempDir dir;

    // Tile generator: one scale of the GeoSet into its archive.
    platform::mapcontrol::MapCore map;
    map.GeoSet(tilegen_testing::writeGeoSet(dir / "geoset", {tilegen_testing::polygonWkt(kArea)}).string());
    tilegen::TMapInfoConv conv(&map);
    conv.ExeDir = dir / "tilegen";
    fs::create_directories(conv.ExeDir);
    conv.Params.Name = "Дорога";
    conv.Params.Prefix = "road";
    conv.Params.ZoomMax = tilegen_testing::zoomForWidth(map, kArea.xMin, kArea.xMax, 1000.4);
    tilegen::DirectTileRequester requester(map);
    conv.Convert(requester);
    const fs::path archive = conv.ImportFolder() / "road" / "roadA.glo";
    ASSERT_TRUE(fs::exists(archive));

    // Unpack the scale and turn its tiles into GIF sheets.
    const fs::path sheets = dir / "sheets";
    fs::create_directories(sheets);
    for (const auto& member : testing_support::readZipMembers(archive)) {
        testing_support::writeFile(sheets / member.name, member.data);
    }
    tilesToSheets(sheets);
    ASSERT_TRUE(fs::exists(sheets / "roadA0_00_00.gif"));
    ASSERT_TRUE(fs::exists(sheets / "roadA0_01_00.gif"));

    // The georeferencing window in its own working folder.
    const fs::path work = dir / "work";
    fs::create_directories(work);
    georef_fixture::createWorkTables(work);
    georef_fixture::CurrentFolder folder(work);
    testing_support::DialogRecorder recorder;
    auto window = std::make_unique<georef::ui::TMainW>();
    window->MapPanel->setFixedSize(700, 500);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    recorder.openAnswers.push_back(QString::fromStdString((sheets / "roadA.inf").string()));
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    ASSERT_TRUE(recorder.messages().empty()) << recorder.messages()[0].toStdString();
    const georef::MapState& loaded = window->map();
    ASSERT_EQ(loaded.LevelCount, 1);
    EXPECT_EQ(loaded.MapWidth[0], 1536);
    EXPECT_EQ(loaded.NodesX, 3);
    EXPECT_EQ(loaded.NodesY, 2);
    EXPECT_NEAR(loaded.GridLon(0, 0), kArea.xMin, 1e-6);
    EXPECT_NEAR(loaded.GridLat(0, 0), kArea.yMin, 1e-6);

    // The sheets are on the panel: the area's green fills the map from its south-west corner.
    auto* panel = window->MapPanel;
    const auto frame = panel->frame();
    const auto inside = georef::ui::DetailedToPanel(frame, 500, 300);
    ASSERT_TRUE(georef::ui::visibleOnPanel(frame, inside));
    EXPECT_EQ(panel->offscreen().pixel(inside.x, frame.panelHeight - inside.yb) & 0xFFFFFF, 0x00FF00u);
    const auto outside = georef::ui::DetailedToPanel(frame, 1200, 300); // east of the area
    EXPECT_EQ(panel->offscreen().pixel(outside.x, frame.panelHeight - outside.yb) & 0xFFFFFF, 0xFFFFFFu);

    // Three route points put by hand, each dragged with Shift 12 pixels east: the map lies 12
    // pixels east of where the grid puts it.
    const QPoint places[] = {{150, 120}, {450, 300}, {600, 150}};
    for (const QPoint& place : places) {
        QTest::mouseClick(panel, Qt::RightButton, Qt::NoModifier, place);
        QTest::mousePress(panel, Qt::LeftButton, Qt::ShiftModifier, place);
        QTest::mouseRelease(panel, Qt::LeftButton, Qt::ShiftModifier, place + QPoint(12, 0));
    }
    auto& ties = window->Table1();
    ASSERT_EQ(ties.recordCount(), 3);
    const int before = errorSum(ties);
    EXPECT_GE(before, 33);

    // Fit with one refinement, save, and load the saved grid again.
    window->PageControl1->setCurrentIndex(3);
    window->Edit(33)->setText("1");
    recorder.confirmAnswers = {true, true};
    QTest::mouseClick(window->Button4, Qt::LeftButton);
    ASSERT_TRUE(window->Button3->isEnabled());
    const int after = errorSum(ties);
    EXPECT_LT(after, before / 3) << "before " << before << ", after " << after;
    QTest::mouseClick(window->Button3, Qt::LeftButton);
    const georef::MapState fitted = window->map();
    recorder.openAnswers.push_back(QString::fromStdString((sheets / "roadA.inf").string()));
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    EXPECT_EQ(window->map().NodesX, fitted.NodesX);
    EXPECT_EQ(window->map().NodesY, fitted.NodesY);
    for (std::int32_t i = 0; i < fitted.NodesX; ++i) {
        for (std::int32_t j = 0; j < fitted.NodesY; ++j) {
            EXPECT_NEAR(window->map().GridLon(i, j), fitted.GridLon(i, j), 1e-12);
            EXPECT_NEAR(window->map().GridLat(i, j), fitted.GridLat(i, j), 1e-12);
        }
    }
    EXPECT_EQ(errorSum(ties), after);
    window.reset();
}

} // namespace

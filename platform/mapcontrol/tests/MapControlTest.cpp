/*
 * Tests the TMap widget with a two-layer GeoSet written to a temporary folder. The fixture sizes
 * the widget to 400 x 300 before loading, so every conversion uses that view size. The tests cover
 * posted redraws and the MapDraw signal, painting while never shown, calls from a worker thread,
 * the mouse tools, and the property dialog.
 */
#include "platform/mapcontrol/MapControl.h"
#include "testing/DialogRecorder.h"
#include "testing/GeoSetBuilder.h"
#include "testing/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

using namespace platform::mapcontrol;
using namespace testing_support;

namespace {

// The view is 1000 map units wide around the centre. The red 200-unit square of the top layer "a"
// covers the centre, with the blue line of "b" below it.
FixtureGeoSet twoLayers() {
    FixtureGeoSet g;
    g.name = "Две";
    g.mapUnit = 7;
    g.zoom = 1000;
    g.center = std::make_pair(400000.0, 6180000.0);
    FixtureTable a = fixtureTable("a.tab", "Верхний", {{"n", FieldKind::Integer}}, "EPSG:32637");
    a.features = {{"POLYGON ((399900 6179900,400100 6179900,400100 6180100,399900 6180100,399900 6179900))",
                   "BRUSH(fc:#ff0000)",
                   {std::int64_t{1}}}};
    FixtureTable b = fixtureTable("b.tab", "Нижний", {{"n", FieldKind::Integer}}, "EPSG:32637");
    b.features = {{"LINESTRING (399000 6179000,401000 6181000)", "PEN(c:#0000ff)", {std::int64_t{2}}}};
    g.tables = {a, b};
    return g;
}

class MapWidget : public ::testing::Test {
protected:
    void SetUp() override {
        map.resize(400, 300);
        map.GeoSet(writeGeoSet(dir.path(), "two.gst", twoLayers()).string());
        // Runs the draw posted by loading, so the tests count only the draws they cause
        // themselves.
        QCoreApplication::processEvents();
    }

    // ConvertCoord takes screen coordinates as float and map coordinates as double, all by
    // pointer.
    std::pair<double, double> mapPoint(double sx, double sy) {
        float x = static_cast<float>(sx), y = static_cast<float>(sy);
        double mx = 0, my = 0;
        map.ConvertCoord(&x, &y, &mx, &my, kScreenToMap);
        return {mx, my};
    }

    TempDir dir;
    TMap map;
};

TEST_F(MapWidget, RedrawsOnceOnTheWindowThreadAfterChangesAndRaisesMapDraw) {
    QSignalSpy spy(&map, &TMap::MapDraw);
    auto layers = map.get_Layers();
    // Two changes in a row are expected to give a single posted redraw.
    layers.LayerItem(1).LayerVisible(0);
    layers.LayerItem(2).LayerVisible(0);
    EXPECT_EQ(spy.count(), 0); // posted, not drawn inside the put
    QCoreApplication::processEvents();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QObject*>(), &map);

    // Reloading the same file posts another redraw.
    map.GeoSet((dir / "two.gst").string());
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 2);
}

TEST_F(MapWidget, PaintsItsClientSizeWhileNeverShown) {
    ASSERT_FALSE(map.isVisible());
    EXPECT_EQ(map.viewWidth(), 400);
    QImage image(500, 500, QImage::Format_RGB32);
    image.fill(Qt::black);
    map.PaintTo(image);
    // At 400 pixels per 1000 units, the red square spans 80 pixels around (200,150). The mask
    // drops the alpha byte.
    EXPECT_EQ(image.pixel(200, 150) & 0xffffff, 0xff0000u); // the view's centre
    EXPECT_EQ(image.pixel(450, 450) & 0xffffff, 0u);        // beyond 400 x 300 nothing is drawn
}

// The tile generator's worker moves the view and converts while the window thread waits; the
// draw events this causes arrive on the window thread.
TEST_F(MapWidget, WorkerThreadMovesTheViewAndEventsComeToTheWindowThread) {
    Qt::HANDLE drawThread = nullptr;
    QObject::connect(&map, &TMap::MapDraw, [&](QObject*, int) { drawThread = QThread::currentThreadId(); });
    float sx = 0, sy = 0;
    std::thread worker([&] {
        for (int i = 0; i < 200; ++i) {
            map.Zoom(500 + i);
            map.CenterX(400000 + i);
            map.CenterY(6180000 - i);
            auto bounds = map.get_Layers().LayersBounds();
            double x = bounds.RectXMin(), y = bounds.RectYMin();
            map.ConvertCoord(&sx, &sy, &x, &y, kMapToScreen);
        }
    });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(drawThread, QThread::currentThreadId());
    // The worker's last zoom, 500 + 199, is the one that stays.
    EXPECT_EQ(map.Zoom(), 699);
    // The worker converted with the widget's size: (399000 - 400199) m at 400 px / 699 m.
    EXPECT_NEAR(sx, 200 + (399000.0 - 400199.0) * 400.0 / 699.0, 1e-2);
}

TEST_F(MapWidget, MouseToolsZoomAndPanAroundThePointer) {
    map.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&map));

    // Taken before the click, because the click moves the view.
    const auto target = mapPoint(300, 100);
    map.MousePointer(kPointerZoomIn);
    map.CurrentTool(kToolZoomIn);
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(300, 100));
    // A zoom-in click halves the zoom, 1000 to 500, and centres on the clicked point; a zoom-out
    // click doubles it back.
    EXPECT_DOUBLE_EQ(map.Zoom(), 500);
    EXPECT_NEAR(map.CenterX(), target.first, 1e-6);
    EXPECT_NEAR(map.CenterY(), target.second, 1e-6);

    map.CurrentTool(kToolZoomOut);
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_DOUBLE_EQ(map.Zoom(), 1000);

    // A dragged rectangle a quarter of the view wide becomes the view.
    map.CurrentTool(kToolZoomIn);
    // The drag from (100,60) to (200,120) has its centre at (150,90). Its 100 of 400 pixels turns
    // zoom 1000 into 250.
    const auto middle = mapPoint(150, 90);
    QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(100, 60));
    QTest::mouseMove(&map, QPoint(150, 100));
    QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(200, 120));
    EXPECT_NEAR(map.Zoom(), 250, 1e-9);
    EXPECT_NEAR(map.CenterX(), middle.first, 1e-6);

    // Panning keeps the grabbed map point under the pointer.
    map.MousePointer(kPointerPan);
    map.CurrentTool(kToolPan);
    // The map point under the pointer before the drag must still lie under it after the drag.
    const auto grabbed = mapPoint(100, 100);
    EXPECT_EQ(map.cursor().shape(), Qt::OpenHandCursor);
    QTest::mousePress(&map, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&map, QPoint(160, 130));
    EXPECT_EQ(map.cursor().shape(), Qt::ClosedHandCursor); // while the map is held
    QTest::mouseRelease(&map, Qt::LeftButton, {}, QPoint(160, 130));
    EXPECT_EQ(map.cursor().shape(), Qt::OpenHandCursor);
    const auto now = mapPoint(160, 130);
    EXPECT_NEAR(now.first, grabbed.first, 1e-6);
    EXPECT_NEAR(now.second, grabbed.second, 1e-6);

    // A tool number outside the known tools throws instead of being stored.
    EXPECT_THROW(map.CurrentTool(7), MapError);

    // A zoom the map refuses is reported in a message and the view stays as it was.
    DialogRecorder recorder;
    // Doubling 1e308 exceeds the double range, so the zoom-out click must be refused and reported
    // once.
    map.Zoom(1e308);
    map.CurrentTool(kToolZoomOut);
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(200, 150));
    EXPECT_EQ(map.Zoom(), 1e308);
    EXPECT_EQ(recorder.messages().size(), 1u);
}

TEST_F(MapWidget, PropertyPageAppliesOnOkOnly) {
    DialogRecorder recorder;
    // The timer fires once the modal dialog's own loop runs. It edits fields found by object name,
    // then presses OK or Cancel. "250,5" uses a decimal comma and is expected to give 250.5.
    const auto answer = [](bool ok) {
        QTimer::singleShot(0, [ok] {
            auto* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            dialog->findChild<QLineEdit*>("zoom")->setText("250,5");
            dialog->findChild<QLineEdit*>("centerX")->setText("400010");
            dialog->findChild<QCheckBox*>("titleVisible")->setChecked(false);
            dialog->findChild<QListWidget*>("layers")->item(1)->setCheckState(Qt::Unchecked);
            auto* buttons = dialog->findChild<QDialogButtonBox*>("buttons");
            buttons->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
        });
    };
    answer(false);
    map.PropertyPage();
    // Cancel leaves the zoom and the visibility of layer 2 as they were.
    EXPECT_EQ(map.Zoom(), 1000);
    EXPECT_TRUE(map.get_Layers().LayerItem(2).LayerVisible());

    answer(true);
    map.PropertyPage();
    EXPECT_EQ(map.Zoom(), 250.5);
    EXPECT_EQ(map.CenterX(), 400010);
    EXPECT_FALSE(map.get_Title().TitleVisible());
    EXPECT_TRUE(map.get_Layers().LayerItem(1).LayerVisible());
    EXPECT_FALSE(map.get_Layers().LayerItem(2).LayerVisible());
    // No message shows that every edited value was accepted.
    EXPECT_TRUE(recorder.messages().empty());
}

} // namespace

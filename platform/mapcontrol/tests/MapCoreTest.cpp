#include "platform/mapcontrol/MapCore.h"
#include "testing/GeoSetBuilder.h"
#include "testing/NumberText.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

using namespace platform::mapcontrol;
using namespace testing_support;

namespace {

// A GeoSet in metres viewed 1000 m wide around (400000, 6180000), tables still to add.
FixtureGeoSet metreView() {
    FixtureGeoSet g;
    g.mapUnit = 7;
    g.zoom = 1000;
    g.center = std::make_pair(400000.0, 6180000.0);
    return g;
}

// Four layers in metres (UTM zone 37) around (400000, 6180000), shown 1000 m wide.
//  1 "Линия": a blue line across the centre, over
//  2 "Квадрат": a red square of 400 m around the centre,
//  3 "Скрытый": a green square, hidden by the GeoSet,
//  4 "small" (no description): a yellow square drawn only up to zoom 500.
FixtureGeoSet pixelMap() {
    FixtureGeoSet g = metreView();
    g.name = "Пиксели";
    FixtureTable line = fixtureTable("line.tab", "Линия", {{"name", FieldKind::Char, 20}}, "EPSG:32637");
    line.features = {
        {"LINESTRING (399500 6180000,400500 6180000)", "PEN(c:#0000ff,w:3px)", {std::string("a")}}};
    FixtureTable square =
        fixtureTable("square.tab", "Квадрат", {{"name", FieldKind::Char, 20}}, "EPSG:32637");
    square.features = {
        {"POLYGON ((399800 6179800,400200 6179800,400200 6180200,399800 6180200,399800 6179800))",
         "BRUSH(fc:#ff0000);PEN(c:#000000)",
         {std::string("b")}}};
    FixtureTable hidden =
        fixtureTable("hidden.tab", "Скрытый", {{"name", FieldKind::Char, 20}}, "EPSG:32637");
    hidden.visible = false;
    hidden.features = {
        {"POLYGON ((399600 6180300,399700 6180300,399700 6180400,399600 6180400,399600 6180300))",
         "BRUSH(fc:#00ff00)",
         {std::string("c")}}};
    FixtureTable small = fixtureTable("small.tab", "", {{"name", FieldKind::Char, 20}}, "EPSG:32637");
    small.keys = {{"ZOOM\\MIN", "0"}, {"ZOOM\\MAX", "500"}};
    small.features = {
        {"POLYGON ((400300 6179600,400400 6179600,400400 6179700,400300 6179700,400300 6179600))",
         "BRUSH(fc:#ffff00)",
         {std::string("d")}}};
    g.tables = {line, square, hidden, small};
    return g;
}

QRgb pixelAt(MapCore& map, double mx, double my) {
    QImage image(map.viewWidth(), map.viewHeight(), QImage::Format_RGB32);
    map.PaintTo(image);
    float sx = 0, sy = 0;
    map.ConvertCoord(&sx, &sy, &mx, &my, kMapToScreen);
    return image.pixel(static_cast<int>(sx), static_cast<int>(sy)) & 0xffffff;
}

class LoadedMap : public ::testing::Test {
protected:
    void SetUp() override {
        map.setViewSize(768, 768);
        map.GeoSet(writeGeoSet(dir.path(), "pixels.gst", pixelMap()).string());
    }
    TempDir dir;
    MapCore map;
};

TEST_F(LoadedMap, TakesTitleLayersAndViewFromTheGeoSet) {
    EXPECT_EQ(map.TitleText(), "Пиксели");
    EXPECT_EQ(map.Zoom(), 1000);
    EXPECT_EQ(map.CenterX(), 400000);
    auto layers = map.get_Layers();
    ASSERT_EQ(layers.LayerCount(), 4);
    EXPECT_EQ(layers.LayerItem(1).LayerName(), "Линия");
    EXPECT_EQ(layers.LayerItem(4).LayerName(), "small"); // no description: the file stem
    EXPECT_TRUE(layers.LayerItem(1).LayerVisible());
    EXPECT_FALSE(layers.LayerItem(3).LayerVisible());
    EXPECT_THROW(layers.LayerItem(0), MapError);
    EXPECT_THROW(layers.LayerItem(5), MapError);

    const auto bounds = layers.LayersBounds(); // hidden layers count too
    EXPECT_NEAR(bounds.RectXMin(), 399500, 1e-3);
    EXPECT_NEAR(bounds.RectYMin(), 6179600, 1e-3);
    EXPECT_NEAR(bounds.RectXMax(), 400500, 1e-3);
    EXPECT_NEAR(bounds.RectYMax(), 6180400, 1e-3);
}

TEST_F(LoadedMap, DrawsLayerOneOverLayerTwoAndHonoursVisibilityAndZoomRange) {
    EXPECT_EQ(pixelAt(map, 400000, 6180000), 0x0000ffu); // the line over the square
    EXPECT_EQ(pixelAt(map, 400100, 6180100), 0xff0000u); // inside the square
    EXPECT_EQ(pixelAt(map, 399650, 6180350), 0xffffffu); // hidden layer
    EXPECT_EQ(pixelAt(map, 400350, 6179650), 0xffffffu); // zoom 1000 is beyond the layer's range

    map.get_Layers().LayerItem(3).LayerVisible(-1);
    map.get_Layers().LayerItem(2).LayerVisible(0);
    EXPECT_EQ(pixelAt(map, 399650, 6180350), 0x00ff00u);
    EXPECT_EQ(pixelAt(map, 400100, 6180100), 0xffffffu);

    map.Zoom(400);
    map.CenterX(400350);
    map.CenterY(6179650);
    EXPECT_EQ(pixelAt(map, 400350, 6179650), 0xffff00u);
}

// At a view one centimetre wide the square's corners lie millions of pixels away; what the view
// shows of it must still be drawn right.
TEST_F(LoadedMap, DrawsFeaturesReachingFarBeyondTheViewAtDeepZoom) {
    map.Zoom(0.01);
    map.CenterX(400100);
    map.CenterY(6180100);
    QImage image(768, 768, QImage::Format_RGB32);
    map.PaintTo(image);
    for (QPoint p : {QPoint(0, 0), QPoint(384, 384), QPoint(767, 767), QPoint(0, 767)}) {
        EXPECT_EQ(image.pixel(p) & 0xffffff, 0xff0000u) << p.x() << "," << p.y();
    }
    map.CenterX(400000.001);
    map.CenterY(6180000);
    EXPECT_EQ(pixelAt(map, 400000.001, 6180000), 0x0000ffu);
    EXPECT_EQ(pixelAt(map, 400000.001, 6180000.005), 0xff0000u);
}

TEST_F(LoadedMap, ConvertCoordIsLinearAndRoundTripsInsideAndBeyondTheView) {
    // 1000 m over 768 pixels, centre at pixel (384, 384), y down.
    struct Point {
        double x, y;
    };
    const Point points[] = {{400000, 6180000}, {399500, 6180500}, {390000, 6100000}, {1e6, -5e5}};
    for (const auto& p : points) {
        double mx = p.x, my = p.y;
        float sx = 0, sy = 0;
        map.ConvertCoord(&sx, &sy, &mx, &my, kMapToScreen);
        EXPECT_NEAR(sx, 384 + (p.x - 400000) * 0.768, std::abs(sx) * 1e-6 + 1e-3);
        EXPECT_NEAR(sy, 384 - (p.y - 6180000) * 0.768, std::abs(sy) * 1e-6 + 1e-3);
        double bx = 0, by = 0;
        map.ConvertCoord(&sx, &sy, &bx, &by, kScreenToMap);
        EXPECT_NEAR(bx, p.x, std::abs(sx) * 1e-6 + 1e-2);
        EXPECT_NEAR(by, p.y, std::abs(sy) * 1e-6 + 1e-2);
    }
    float sx = 0, sy = 0;
    double mx = 0, my = 0;
    EXPECT_THROW(map.ConvertCoord(&sx, &sy, &mx, &my, 2), MapError);
    // Far beyond the float range the screen value is infinite, never an undefined conversion.
    mx = 1e300;
    my = -1e300;
    map.ConvertCoord(&sx, &sy, &mx, &my, kMapToScreen);
    EXPECT_EQ(sx, std::numeric_limits<float>::infinity());
    EXPECT_EQ(sy, std::numeric_limits<float>::infinity());
}

TEST_F(LoadedMap, RefusesZoomsAndCentresThatAreNotNumbers) {
    for (double zoom : {0.0, -1.0, std::nan(""), double(INFINITY)}) {
        EXPECT_THROW(map.Zoom(zoom), MapError) << zoom;
    }
    EXPECT_THROW(map.CenterX(std::nan("")), MapError);
    EXPECT_EQ(map.Zoom(), 1000);
}

TEST_F(LoadedMap, TitleDrawsUntilHidden) {
    const auto topInk = [&] {
        QImage image(768, 768, QImage::Format_RGB32);
        map.PaintTo(image);
        int ink = 0;
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 768; ++x) {
                ink += (image.pixel(x, y) & 0xffffff) != 0xffffff;
            }
        }
        return ink;
    };
    EXPECT_GT(topInk(), 50);
    map.get_Title().TitleVisible(0);
    EXPECT_EQ(topInk(), 0);
}

// Paths in a GeoSet are relative to its folder, written with backslashes and often in another
// letter case than the files on disk.
TEST(TablePaths, ResolveRelativeToTheGeoSetWhateverTheLetterCase) {
    TempDir dir;
    FixtureGeoSet g;
    FixtureTable table = fixtureTable("Слои/дома.tab", "", {{"n", FieldKind::Integer}});
    table.features = {{"POINT (1 2)", "", {std::int64_t{7}}}};
    g.tables = {table};
    writeGeoSet(dir / "карта", "map.gst", g);
    g.tables[0].file = "СЛОИ\\ДОМА.TAB";
    writeFile(dir / "карта" / "map.gst", geoSetText(g));
    MapCore map;
    map.GeoSet((dir / "карта" / "map.gst").string());
    EXPECT_EQ(map.get_Layers().LayerItem(1).LayerName(), "дома"); // the stem of the file found
    EXPECT_EQ(map.get_Layers().LayerItem(1).LayerFeatures().CollectionItem(1).FeatureCenterY(), 2);
}

struct WindowsPathCase {
    const char* name;
    const char* file; // as the GeoSet names it; "@" stands for the test's own folder
    int y;            // 2: the table beside the GeoSet, 6: the one in the folder named
};

const WindowsPathCase kWindowsPaths[] = {
    {"DriveLetter", "C:\\Maps\\Streets.TAB", 2},
    {"DriveRelative", "c:STREETS.tab", 2},
    {"NetworkShare", "\\\\server\\share\\Streets.TAB", 2},
    {"AbsoluteFolderNotHere", "/no/such/folder/Streets.TAB", 2},
    {"DotBackslash", ".\\Streets.TAB", 2},
    {"AbsoluteFolderHere", "@\\ДРУГИЕ\\Streets.TAB", 6},
};

class WindowsPaths : public ::testing::TestWithParam<WindowsPathCase> {};

// A GeoSet made on Windows names its tables by drive, share or a folder of that machine; the
// table is then the file of that name beside the GeoSet.
TEST_P(WindowsPaths, FindTheTableBesideTheGeoSetUnlessItsFolderIsHere) {
    TempDir dir;
    const auto pointTable = [](std::string file, int y) {
        FixtureTable table = fixtureTable(std::move(file), "", {{"n", FieldKind::Integer}});
        table.features = {{"POINT (1 " + std::to_string(y) + ")", "", {std::int64_t{7}}}};
        return table;
    };
    writeMapInfoTable(dir / "карта", pointTable("streets.tab", 2));
    writeMapInfoTable(dir.path(), pointTable("другие/streets.tab", 6));
    FixtureGeoSet g;
    g.tables = {pointTable(GetParam().file, 0)};
    if (g.tables[0].file.front() == '@') {
        g.tables[0].file.replace(0, 1, dir.path().string());
    }
    writeFile(dir / "карта" / "map.gst", geoSetText(g));
    MapCore map;
    map.GeoSet((dir / "карта" / "map.gst").string());
    EXPECT_EQ(map.get_Layers().LayerItem(1).LayerName(), "streets");
    EXPECT_EQ(map.get_Layers().LayerItem(1).LayerFeatures().CollectionItem(1).FeatureCenterY(), GetParam().y);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowsPaths, ::testing::ValuesIn(kWindowsPaths), testing_support::RowName());

struct LoadErrorCase {
    const char* name;
    const char* gstText; // nullptr: no file at all
    const char* named;   // the message names this file
    const char* reason;
};

const LoadErrorCase kLoadErrors[] = {
    {"MissingFile", nullptr, "broken.gst", "does not exist"},
    {"NotAGeoSet", "MZ\x90\x00 binary", "broken.gst", "not a GeoSet"},
    {"MissingTable",
     "!GEOSET\r\nbegin_metadata\r\n\"\\TABLE\\1\\FILE\" = \"nothere.tab\"\r\nend_metadata\r\n", "nothere.tab",
     "does not exist"},
    {"UnreadableTable",
     "!GEOSET\r\nbegin_metadata\r\n\"\\TABLE\\1\\FILE\" = \"junk.tab\"\r\nend_metadata\r\n", "junk.tab",
     "cannot open"},
    {"RemotePath",
     "!GEOSET\r\nbegin_metadata\r\n\"\\TABLE\\1\\FILE\" = "
     "\"/vsicurl/http://127.0.0.1:9/x.tab\"\r\nend_metadata\r\n",
     "x.tab", "does not exist"},
    {"MissingWindowsTable",
     "!GEOSET\r\nbegin_metadata\r\n\"\\TABLE\\1\\FILE\" = \"D:\\Maps\\Nothere.TAB\"\r\nend_metadata\r\n",
     "Nothere.TAB", "does not exist"},
};

class LoadError : public LoadedMap, public ::testing::WithParamInterface<LoadErrorCase> {};

TEST_P(LoadError, NamesTheFileAndLeavesTheMapAsItWas) {
    writeFile(dir / "junk.tab", "!table\nthis is not a table\n\x01\x02");
    const auto path = dir / "broken.gst";
    if (GetParam().gstText != nullptr) {
        writeFile(path, GetParam().gstText);
    }
    map.Zoom(700);
    try {
        map.GeoSet(path.string());
        FAIL() << "loaded";
    } catch (const MapError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(GetParam().named), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
    }
    EXPECT_EQ(map.get_Layers().LayerCount(), 4);
    EXPECT_EQ(map.TitleText(), "Пиксели");
    EXPECT_EQ(map.Zoom(), 700);

    map.get_Layers().LayersRemoveAll();
    EXPECT_THROW(map.GeoSet(path.string()), MapError);
    EXPECT_EQ(map.get_Layers().LayerCount(), 0); // removed layers stay removed
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadError, ::testing::ValuesIn(kLoadErrors), testing_support::RowName());

// A FIFO would hold the load for ever and a link to a device would fill the memory.
TEST_F(LoadedMap, GeoSetThatIsNoRegularFileEndsAtOnce) {
    ASSERT_EQ(::mkfifo((dir / "fifo.gst").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "zero.gst");
    for (const char* name : {"fifo.gst", "zero.gst"}) {
        SCOPED_TRACE(name);
        try {
            map.GeoSet((dir / name).string());
            FAIL() << "loaded";
        } catch (const MapError& error) {
            EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(map.get_Layers().LayerCount(), 4);
    }
}

struct TableNumberCase {
    const char* name;
    const char* key; // after "\\TABLE\\1\\"
    const char* value;
    bool refused;
};

// Whole-number keys become integers only within their range; beyond it the GeoSet is refused.
const TableNumberCase kTableNumbers[] = {
    {"HugePenColour", "DISPLAY\\PEN\\COLOR", "1.67772e+308", true},
    {"HugeNegativeLineColour", "DISPLAY\\LINEPEN\\COLOR", "-1e300", true},
    {"ColourJustBeyond32Bits", "DISPLAY\\BRUSH\\BACKCOLOR", "4294967296", true},
    {"ColourAt32Bits", "DISPLAY\\BRUSH\\FORECOLOR", "4294967295", false},
    {"HugeBrushPattern", "DISPLAY\\BRUSH\\PATTERN", "1e10", true},
    {"HugeSymbolCharacter", "DISPLAY\\SYMBOL\\CHARACTER", "1e20", true},
    {"SymbolColourNotANumber", "DISPLAY\\SYMBOL\\FORECOLOR", "nan", true},
    {"LabelColourBeyondDouble", "LABEL\\FONT\\FORECOLOR", "1e400", true},
    {"LabelStyleBeyond16Bits", "LABEL\\FONT\\STYLE", "70000", true},
    {"LabelStyleEmpty", "LABEL\\FONT\\STYLE", "", false},
};

class TableNumber : public ::testing::TestWithParam<TableNumberCase> {};

TEST_P(TableNumber, IsRefusedBeyondItsRangeWithTheKeyAndValue) {
    TempDir dir;
    FixtureGeoSet g = metreView();
    FixtureTable table = fixtureTable("t.tab", "", {{"name", FieldKind::Char, 20}}, "EPSG:32637");
    table.features = {{"POINT (400000 6180000)", "", {std::string("a")}}};
    table.keys = {{GetParam().key, GetParam().value}, {"AUTOLABEL", "TRUE"}, {"LABEL\\FIELD", "name"}};
    g.tables = {table};
    const auto path = writeGeoSet(dir.path(), "map.gst", g);
    MapCore map;
    map.setViewSize(64, 64);
    if (!GetParam().refused) {
        map.GeoSet(path.string());
        QImage image(64, 64, QImage::Format_RGB32);
        map.PaintTo(image);
        return;
    }
    try {
        map.GeoSet(path.string());
        FAIL() << "loaded";
    } catch (const MapError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("\\TABLE\\1\\" + std::string(GetParam().key)), std::string::npos) << message;
        EXPECT_NE(message.find('"' + std::string(GetParam().value) + '"'), std::string::npos) << message;
    }
    EXPECT_EQ(map.get_Layers().LayerCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TableNumber, ::testing::ValuesIn(kTableNumbers), testing_support::RowName());

// A hand-written MIF with coordinates that are no numbers or lie far beyond any map, and style
// clauses out of range: the control loads it, draws it at any zoom and keeps the sound features.
TEST(HostileTable, LoadsAndDrawsWithoutFault) {
    TempDir dir;
    writeFile(dir / "bad.mif",
              "Version 300\nCharset \"WindowsCyrillic\"\nDelimiter \",\"\nColumns 1\n  n Integer\nData\n\n"
              "Point nan nan\n"
              "Line 0 0 1e308 1e308\n"
              "Pline 3\n0 0\n1e300 -1e300\n5 5\n"
              "Region 1\n4\n0 0\n1e308 0\n1e308 1e308\n0 0\n"
              "Region 1\n4\n0 0\n10 0\n10 10\n0 0\n    Pen (999,99,-5)\n    Brush (777,-1,16777216)\n"
              "Point 1 1\n    Symbol (9999,-3,5000)\n");
    writeFile(dir / "bad.mid", "1\n2\n3\n4\n5\n6\n");
    writeFile(dir / "bad.gst", "!GEOSET\r\nbegin_metadata\r\n\"\\TABLE\\1\\FILE\" = \"bad.mif\"\r\n"
                               "\"\\TABLE\\1\\AUTOLABEL\" = \"TRUE\"\r\nend_metadata\r\n");
    MapCore map;
    map.setViewSize(256, 256);
    map.GeoSet((dir / "bad.gst").string());
    auto layer = map.get_Layers().LayerItem(1);
    ASSERT_EQ(layer.LayerFeatures().CollectionCount(), 6);
    const auto bounds = map.get_Layers().LayersBounds();
    EXPECT_EQ(bounds.RectXMax(), 10); // only the sound features count
    QImage image(256, 256, QImage::Format_RGB32);
    for (double zoom : {1e-300, 1e-9, 0.01, 1.0, 1e6, 1e300}) {
        map.Zoom(zoom);
        for (double x : {0.0, 5.0, 1e12}) {
            map.CenterX(x);
            map.CenterY(x);
            map.PaintTo(image);
        }
    }
}

// A map in degrees: the zoom is the view's width in kilometres, converted at the middle latitude
// of the layers' bounds, so the measure of the map in pixels does not follow the centre.
TEST(DegreeMap, ZoomMeasuresAtTheReferenceLatitudeWhateverTheCentre) {
    TempDir dir;
    FixtureGeoSet g;
    g.mapUnit = 1;
    FixtureTable t = fixtureTable("area.tab", "", {{"id", FieldKind::Integer}}, "EPSG:4326");
    t.features = {{"POLYGON ((30 59,31 59,31 61,30 61,30 59))", "", {std::int64_t{1}}}};
    g.tables = {t};
    MapCore map;
    map.setViewSize(768, 768);
    map.GeoSet(writeGeoSet(dir.path(), "deg.gst", g).string());
    map.Zoom(111.319490793 / 2); // half a degree of the equator, i.e. one degree of longitude at 60 N

    const auto widthInPixels = [&map] {
        auto b = map.get_Layers().LayersBounds();
        double x0 = b.RectXMin(), y0 = b.RectYMin(), x1 = b.RectXMax(), y1 = b.RectYMax();
        float sx0, sy0, sx1, sy1;
        map.ConvertCoord(&sx0, &sy0, &x0, &y0, kMapToScreen);
        map.ConvertCoord(&sx1, &sy1, &x1, &y1, kMapToScreen);
        return std::make_pair(sx1 - sx0, sy0 - sy1);
    };
    const auto atStart = widthInPixels();
    EXPECT_NEAR(atStart.first, 768, 0.5);
    EXPECT_NEAR(atStart.second, 2 * 768, 1); // degrees of latitude at the same scale
    map.CenterX(-120);
    map.CenterY(-80);
    const auto moved = widthInPixels();
    EXPECT_FLOAT_EQ(moved.first, atStart.first);
    EXPECT_FLOAT_EQ(moved.second, atStart.second);
}

// A point of UTM zone 37 in degrees, transformed by GDAL apart from the control.
std::pair<double, double> utmToDegrees(double x, double y) {
    OGRSpatialReference utm, geo;
    utm.importFromEPSG(32637);
    geo.importFromEPSG(4326);
    utm.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    geo.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    std::unique_ptr<OGRCoordinateTransformation> toGeo(OGRCreateCoordinateTransformation(&utm, &geo));
    EXPECT_TRUE(toGeo->Transform(1, &x, &y));
    return {x, y};
}

// A layer in another coordinate system lands where the map's own system puts it.
TEST(DegreeMap, TransformsLayersIntoTheFirstLayersSystem) {
    TempDir dir;
    const auto [x, y] = utmToDegrees(400000, 6180000);

    FixtureGeoSet g;
    FixtureTable first = fixtureTable("geo.tab", "", {{"id", FieldKind::Integer}}, "EPSG:4326");
    first.features = {{"POINT (39 55)", "", {std::int64_t{1}}}};
    FixtureTable second = fixtureTable("utm.tab", "", {{"id", FieldKind::Integer}}, "EPSG:32637");
    second.features = {{"POINT (400000 6180000)", "", {std::int64_t{2}}}};
    g.tables = {first, second};
    MapCore map;
    map.GeoSet(writeGeoSet(dir.path(), "mixed.gst", g).string());
    auto feature = map.get_Layers().LayerItem(2).LayerFeatures().CollectionItem(1);
    EXPECT_NEAR(feature.FeatureCenterX(), x, 1e-6);
    EXPECT_NEAR(feature.FeatureCenterY(), y, 1e-6);
}

// The GeoSet's own projection rules over the first layer's; one that is not known is an error.
TEST(DegreeMap, GeoSetProjectionBecomesTheDisplaySystem) {
    TempDir dir;
    const auto [lon, lat] = utmToDegrees(400000, 6180000);

    FixtureGeoSet g;
    FixtureTable table = fixtureTable("geo.tab", "", {{"id", FieldKind::Integer}}, "EPSG:4326");
    table.features = {{"POINT (" + fixedText(lon, 6) + " " + fixedText(lat, 6) + ")", "", {std::int64_t{1}}}};
    g.tables = {table};
    MapCore map;
    // The same system by its code and as a MapInfo coordinate clause (Transverse Mercator on WGS 84).
    for (const char* projection :
         {"EPSG:32637", "CoordSys Earth Projection 8, 104, \"m\", 39, 0, 0.9996, 500000, 0"}) {
        g.projection = projection;
        map.GeoSet(writeGeoSet(dir.path(), "proj.gst", g).string());
        auto feature = map.get_Layers().LayerItem(1).LayerFeatures().CollectionItem(1);
        EXPECT_NEAR(feature.FeatureCenterX(), 400000, 0.1) << projection;
        EXPECT_NEAR(feature.FeatureCenterY(), 6180000, 0.1) << projection;
    }

    g.projection = "no such system";
    const auto bad = writeGeoSet(dir.path(), "bad.gst", g);
    try {
        map.GeoSet(bad.string());
        FAIL() << "loaded";
    } catch (const MapError& error) {
        EXPECT_NE(std::string(error.what()).find("unknown projection"), std::string::npos) << error.what();
    }
}

FixtureTable typedTable(const std::string& file) {
    FixtureTable t = fixtureTable(file, "",
                                  {{"Улица", FieldKind::Char, 30},
                                   {"n", FieldKind::Integer},
                                   {"small", FieldKind::SmallInt},
                                   {"real", FieldKind::Float},
                                   {"money", FieldKind::Decimal, 10, 2},
                                   {"day", FieldKind::Date},
                                   {"moment", FieldKind::DateTime},
                                   {"flag", FieldKind::Logical}},
                                  "EPSG:4326");
    t.features = {{"POLYGON ((10 20,14 20,14 22,10 22,10 20))",
                   "",
                   {std::string("ул. Ленина"), std::int64_t{42}, std::int64_t{-7}, 2.5, 12.25,
                    FixtureDate{2020, 5, 6}, FixtureDate{2021, 1, 2, 3, 4, 5}, true}},
                  {"LINESTRING (0 0,2 4)", "", {}},
                  {"", "", {std::string("без геометрии"), {}, {}, {}, {}, {}, {}, false}}};
    return t;
}

Value rowValue(DataSet& data, int row, int field) {
    return data.DataSetRowValues(row).CollectionItem(field).RowValueValue();
}

struct TypedCase {
    const char* name;
    const char* file;
    bool trueNulls; // the format keeps nulls apart from empty and zero values
};

const TypedCase kTyped[] = {
    {"MapInfoTab", "typed.tab", false},
    {"MapInfoMif", "typed.mif", false},
    {"GeoPackage", "typed.gpkg", true},
};

class RowValuesOf : public ::testing::TestWithParam<TypedCase> {};

TEST_P(RowValuesOf, GiveEveryTypeAndNullInFieldOrderWithFeatureCentres) {
    TempDir dir;
    FixtureGeoSet g;
    g.tables = {typedTable(GetParam().file)};
    MapCore map;
    map.GeoSet(writeGeoSet(dir.path(), "typed.gst", g).string());
    auto layer = map.get_Layers().LayerItem(1);
    auto dataSets = map.get_DataSets();
    auto data = dataSets.DataSetsAdd(kDataSetTypeLayer, layer);
    EXPECT_EQ(dataSets.CollectionCount(), 1);

    auto fields = data.DataSetFields();
    ASSERT_EQ(fields.CollectionCount(), 8);
    EXPECT_EQ(fields.CollectionItem(1).FieldName(), "Улица");
    EXPECT_EQ(fields.CollectionItem(8).FieldName(), "flag");

    EXPECT_EQ(rowValue(data, 1, 1), Value(std::string("ул. Ленина")));
    EXPECT_EQ(rowValue(data, 1, 2), Value(std::int64_t{42}));
    EXPECT_EQ(rowValue(data, 1, 3), Value(std::int64_t{-7}));
    EXPECT_EQ(rowValue(data, 1, 4), Value(2.5));
    EXPECT_EQ(rowValue(data, 1, 5), Value(12.25));
    EXPECT_EQ(rowValue(data, 1, 6), Value(DateTimeValue{2020, 5, 6, 0, 0, 0, true, false}));
    EXPECT_EQ(rowValue(data, 1, 7), Value(DateTimeValue{2021, 1, 2, 3, 4, 5, true, true}));
    // A MapInfo Logical column is a logical value too, not GDAL's letter "T".
    EXPECT_EQ(rowValue(data, 1, 8), Value(true));
    EXPECT_EQ(rowValue(data, 3, 8), Value(false));
    // Row 2 was written with nulls: a date stays null in every format.
    EXPECT_TRUE(isNull(rowValue(data, 2, 6)));
    if (GetParam().trueNulls) {
        for (int f = 1; f <= 8; ++f) {
            EXPECT_TRUE(isNull(rowValue(data, 2, f))) << f;
        }
    }
    EXPECT_EQ(rowValue(data, 3, 1), Value(std::string("без геометрии")));
    EXPECT_THROW(data.DataSetRowValues(0), MapError);
    EXPECT_THROW(data.DataSetRowValues(4), MapError);

    auto features = layer.LayerFeatures();
    ASSERT_EQ(features.CollectionCount(), 3);
    EXPECT_NEAR(features.CollectionItem(1).FeatureCenterX(), 12, 1e-6);
    EXPECT_NEAR(features.CollectionItem(1).FeatureCenterY(), 21, 1e-6);
    EXPECT_NEAR(features.CollectionItem(2).FeatureCenterX(), 1, 1e-6);
    EXPECT_NEAR(features.CollectionItem(2).FeatureCenterY(), 2, 1e-6);
    EXPECT_EQ(features.CollectionItem(3).FeatureCenterX(), 0);

    EXPECT_THROW(dataSets.DataSetsAdd(5, layer), MapError);
    dataSets.DataSetsRemoveAll();
    EXPECT_EQ(dataSets.CollectionCount(), 0);
    EXPECT_EQ(rowValue(data, 1, 2), Value(std::int64_t{42})); // a dataset kept by the caller still reads
}

INSTANTIATE_TEST_SUITE_P(Cases, RowValuesOf, ::testing::ValuesIn(kTyped), testing_support::RowName());

TEST(TextDecoding, FollowsTheTablesCharsetAndGuessesForNeutralTables) {
    TempDir dir;
    FixtureGeoSet g;
    const auto table = [](const char* file, const char* encoding, bool cp1251Bytes) {
        FixtureTable t = fixtureTable(file, "", {{"Имя", FieldKind::Char, 20}}, "EPSG:4326");
        t.encoding = encoding;
        t.neutralCp1251Bytes = cp1251Bytes;
        t.features = {{"POINT (1 1)", "", {std::string("Ёлка №5")}}};
        return t;
    };
    g.tables = {table("cyr.tab", "CP1251", false), table("raw.tab", "", true), table("utf.tab", "", false)};
    MapCore map;
    map.GeoSet(writeGeoSet(dir.path(), "text.gst", g).string());
    for (int i = 1; i <= 3; ++i) {
        auto data = map.get_DataSets().DataSetsAdd(kDataSetTypeLayer, map.get_Layers().LayerItem(i));
        if (i < 3) { // GDAL launders non-ASCII field names when it writes a neutral table itself
            EXPECT_EQ(data.DataSetFields().CollectionItem(1).FieldName(), "Имя") << i;
        }
        EXPECT_EQ(rowValue(data, 1, 1), Value(std::string("Ёлка №5"))) << i;
    }
}

TEST(Overrides, GeoSetDisplayKeysReplaceTheFeatureStyle) {
    TempDir dir;
    FixtureGeoSet g = pixelMap();
    // Square: brush forced to 0x00BBGGRR = 0x00ff00 -> green; line: pen forced to red.
    g.tables[1].keys = {{"DISPLAY\\BRUSH\\PATTERN", "2"},
                        {"DISPLAY\\BRUSH\\FORECOLOR", std::to_string(0x00ff00)}};
    g.tables[0].keys = {{"DISPLAY\\LINEPEN\\COLOR", std::to_string(0x0000ff)},
                        {"DISPLAY\\LINEPEN\\WIDTH", "3"}};
    MapCore map;
    map.setViewSize(768, 768);
    map.GeoSet(writeGeoSet(dir.path(), "over.gst", g).string());
    EXPECT_EQ(pixelAt(map, 400100, 6180100), 0x00ff00u);
    EXPECT_EQ(pixelAt(map, 400000, 6180000), 0xff0000u);
}

// Points labelled by two layers at the same place: the top layer's label takes the place and the
// other's is left out.
TEST(Labels, NeverOverlapWithinOneDrawing) {
    TempDir dir;
    FixtureGeoSet g = metreView();
    const auto layer = [](const char* file, long bgr) {
        FixtureTable t = fixtureTable(file, "", {{"name", FieldKind::Char, 20}}, "EPSG:32637");
        t.keys = {{"AUTOLABEL", "TRUE"},
                  {"LABEL\\FIELD", "name"},
                  {"LABEL\\FONT\\SIZE", "14"},
                  {"LABEL\\FONT\\FORECOLOR", std::to_string(bgr)}};
        t.features = {
            {"POINT (400000 6180000)", "SYMBOL(id:\"ogr-sym-3\",c:#000000,s:2pt)", {std::string("ЖЖЖЖ")}},
            {"POINT (400001 6180001)", "SYMBOL(id:\"ogr-sym-3\",c:#000000,s:2pt)", {std::string("ЖЖЖЖ")}}};
        return t;
    };
    g.tables = {layer("top.tab", 0x0000ff), layer("below.tab", 0xff0000)};
    MapCore map;
    map.setViewSize(768, 768);
    map.GeoSet(writeGeoSet(dir.path(), "labels.gst", g).string());
    QImage image(768, 768, QImage::Format_RGB32);
    map.PaintTo(image);
    int red = 0, blue = 0;
    for (int y = 0; y < 768; ++y) {
        for (int x = 0; x < 768; ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
            blue += c.blue() > 200 && c.red() < 80 && c.green() < 80;
        }
    }
    EXPECT_GT(red, 20);
    EXPECT_EQ(blue, 0);
}

// Two streets crossing at their middles: the second label moves along its street instead of
// being left out.
TEST(Labels, LineLabelsMoveAlongTheLineWhenTheMiddleIsTaken) {
    TempDir dir;
    FixtureGeoSet g = metreView();
    const auto layer = [](const char* file, const char* wkt, long bgr) {
        FixtureTable t = fixtureTable(file, "", {{"name", FieldKind::Char, 20}}, "EPSG:32637");
        t.keys = {{"AUTOLABEL", "TRUE"},
                  {"LABEL\\FIELD", "name"},
                  {"LABEL\\FONT\\SIZE", "14"},
                  {"LABEL\\FONT\\FORECOLOR", std::to_string(bgr)}};
        t.features = {{wkt, "PEN(c:#c0c0c0,w:1px)", {std::string("ЖЖЖЖ")}}};
        return t;
    };
    g.tables = {layer("across.tab", "LINESTRING (399600 6180000,400400 6180000)", 0x0000ff),
                layer("up.tab", "LINESTRING (400000 6179600,400000 6180400)", 0xff0000)};
    MapCore map;
    map.setViewSize(768, 768);
    map.GeoSet(writeGeoSet(dir.path(), "crossing.gst", g).string());
    QImage image(768, 768, QImage::Format_RGB32);
    map.PaintTo(image);
    int red = 0, blue = 0;
    for (int y = 0; y < 768; ++y) {
        for (int x = 0; x < 768; ++x) {
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
            blue += c.blue() > 200 && c.red() < 80 && c.green() < 80;
        }
    }
    EXPECT_GT(red, 20);
    EXPECT_GT(blue, 20);
}

TEST(Drawing, PointSymbolsAndPolygonHoles) {
    TempDir dir;
    FixtureGeoSet g = metreView();
    FixtureTable points = fixtureTable("points.tab", "", {{"n", FieldKind::Integer}}, "EPSG:32637");
    points.features = {
        {"POINT (400300 6180000)", "SYMBOL(id:\"ogr-sym-5\",c:#ff00ff,s:12pt)", {std::int64_t{1}}}};
    FixtureTable rings = fixtureTable("rings.tab", "", {{"n", FieldKind::Integer}}, "EPSG:32637");
    rings.features = {
        {"POLYGON ((399700 6179700,400100 6179700,400100 6180100,399700 6180100,399700 6179700),"
         "(399800 6179800,400000 6179800,400000 6180000,399800 6180000,399800 6179800))",
         "BRUSH(fc:#00ffff);PEN(c:#00ffff)",
         {std::int64_t{2}}}};
    g.tables = {points, rings};
    MapCore map;
    map.setViewSize(768, 768);
    map.GeoSet(writeGeoSet(dir.path(), "shapes.gst", g).string());
    EXPECT_EQ(pixelAt(map, 400300, 6180000), 0xff00ffu);
    EXPECT_EQ(pixelAt(map, 400306, 6180006), 0xff00ffu); // a 16-pixel square about 20 m wide
    EXPECT_EQ(pixelAt(map, 400330, 6180000), 0xffffffu);
    EXPECT_EQ(pixelAt(map, 399750, 6179750), 0x00ffffu); // the ring
    EXPECT_EQ(pixelAt(map, 399900, 6179900), 0xffffffu); // the hole
}

TEST(TextObjects, DrawInTheirColourAtTheirPlace) {
    TempDir dir;
    FixtureGeoSet g = metreView();
    FixtureTable t = fixtureTable("texts.tab", "", {{"t", FieldKind::Char, 20}}, "EPSG:32637");
    t.features = {{"POINT (400000 6180000)", "LABEL(t:\"ШШШШ\",s:40g,c:#00c000,p:1)", {std::string("x")}}};
    g.tables = {t};
    MapCore map;
    map.setViewSize(768, 768);
    map.GeoSet(writeGeoSet(dir.path(), "texts.gst", g).string());
    QImage image(768, 768, QImage::Format_RGB32);
    map.PaintTo(image);
    int green = 0, greenLeftOrBelow = 0;
    for (int y = 0; y < 768; ++y) {
        for (int x = 0; x < 768; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() > 150 && c.red() < 100 && c.blue() < 100) {
                ++green;
                greenLeftOrBelow += x < 380 || y > 390;
            }
        }
    }
    EXPECT_GT(green, 100);          // about 30 pixels high
    EXPECT_EQ(greenLeftOrBelow, 0); // anchored at its bottom-left corner

    // The map's rectangle holds the text as it lies, 40 m high to the right of its anchor, and
    // no margin around it: the tile pyramid covers the map and no more.
    const auto bounds = map.get_Layers().LayersBounds();
    EXPECT_DOUBLE_EQ(bounds.RectXMin(), 400000);
    EXPECT_DOUBLE_EQ(bounds.RectYMin(), 6180000);
    EXPECT_NEAR(bounds.RectYMax(), 6180040, 1e-3); // the table stores the height in single precision
    EXPECT_GT(bounds.RectXMax(), 400060);
    EXPECT_LT(bounds.RectXMax(), 400160);
}

} // namespace

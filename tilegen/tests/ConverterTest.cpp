#include "tilegen/core/Tmapinfoconvu.h"

#include "common/RealFormat.h"
#include "common/SheetName.h"
#include "platform/archive/tests/ZipRead.h"
#include "platform/mapcontrol/MapCore.h"
#include "platform/vcl/Cp1251.h"
#include "platform/vcl/Errors.h"
#include "testing/FileSizeLimit.h"
#include "testing/NumericLocale.h"
#include "testing/ReadOnlyFolder.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"
#include "tilegen/core/RegionFile.h"
#include "tilegen/core/TileBitmap.h"
#include "tilegen/core/TileGrid.h"
#include "tilegen/tests/MapFixture.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::mapcontrol::MapCore;
using testing_support::kUsersLocale;
using testing_support::NumericLocale;
using testing_support::readFile;
using testing_support::readZipMembers;
using testing_support::TempDir;
using testing_support::writeFile;
using testing_support::zipMemberNames;
using tilegen::TMapInfoConv;
using tilegen_testing::polygonWkt;
using tilegen_testing::Rect;

// 0.1 degrees across; its height is 700.4 / 1000.4 of its width, so at the zoom that makes it
// 1000.4 pixels wide it measures 1000 x 700 whole pixels.
const Rect kArea{37.5, 55.7, 37.6, 55.7 + 0.1 * 700.4 / 1000.4};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        out.push_back(text.substr(start, end - start));
    }
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return out;
}

// The longitude and latitude of a grid.dat line "i j lon lat".
std::pair<double, double> nodeCoordinates(const std::string& line) {
    double lon = 0, lat = 0;
    const char* const last = line.data() + line.size();
    const char* at = line.data();
    for (int skip = 0; skip < 2 && at != last; ++at) {
        skip += *at == ' ' ? 1 : 0;
    }
    at = std::from_chars(at, last, lon).ptr;
    std::from_chars(at == last ? at : at + 1, last, lat);
    return {lon, lat};
}

std::size_t filesIn(const fs::path& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        n += it->is_regular_file() ? 1 : 0;
    }
    return n;
}

std::string member(const fs::path& archive, const std::string& name) {
    for (auto& m : readZipMembers(archive)) {
        if (m.name == name) {
            return m.data;
        }
    }
    ADD_FAILURE() << name << " not in " << archive;
    return {};
}

// Serves tiles on the calling thread and records what the converter asked for.
struct Requester : tilegen::TileRequester {
    const MapCore* map = nullptr; // set: real tile bitmaps; else a few bytes stand for a tile
    std::function<void(const fs::path&)> onRequest;
    std::vector<fs::path> tiles;
    std::vector<bool> visibility;

    void requestTile(const fs::path& path) override {
        tiles.push_back(path);
        if (onRequest) {
            onRequest(path);
        }
        if (map != nullptr) {
            tilegen::SaveTileBitmap(*map, path);
        } else {
            writeFile(path, "tile");
        }
    }
    void setMapVisible(bool visible) override { visibility.push_back(visible); }
};

// A map control with a GeoSet, a converter on it and the program's folder in a temporary folder.
class ConverterTest : public ::testing::Test {
protected:
    void load(const std::vector<std::string>& wkts, const std::string& srs = "EPSG:4326") {
        map.GeoSet(tilegen_testing::writeGeoSet(dir / "map", wkts, srs).string());
        conv = std::make_unique<TMapInfoConv>(&map);
        conv->ExeDir = dir / "bin";
        fs::create_directories(conv->ExeDir);
        conv->Params.Name = "Демо";
        conv->Params.Prefix = "demo";
    }
    // The area's width in pixels at the first scale.
    void firstScaleWidth(const Rect& area, double pixels) {
        conv->Params.ZoomMax = tilegen_testing::zoomForWidth(map, area.xMin, area.xMax, pixels);
    }
    fs::path archive(const std::string& name) const { return conv->ImportFolder() / "demo" / name; }

    TempDir dir;
    MapCore map;
    std::unique_ptr<TMapInfoConv> conv;
    Requester requester;
};

TEST_F(ConverterTest, OneScaleOfTwoTiles) {
    load({polygonWkt(kArea)});
    firstScaleWidth(kArea, 1000.4);
    conv->ViewCenterX = 37.55;
    conv->ViewCenterY = -0.00005;
    map.Zoom(3.5);
    map.CenterX(37.1);
    map.CenterY(55.2);
    requester.map = &map;
    conv->Params.Name = "  Демо  "; // line 1 keeps one blank before the zoom code
    conv->Convert(requester);

    const fs::path glo = conv->ImportFolder() / "demo" / "demoA.glo";
    auto names = zipMemberNames(glo);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "map.rgn");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"demoA.inf", "demoA0_00_00.bmp", "demoA0_01_00.bmp",
                                               "grid.dat", "map.rgn"}));

    const auto inf = lines(member(glo, "demoA.inf"));
    ASSERT_EQ(inf.size(), 10u);
    EXPECT_EQ(inf[0], platform::vcl::utf8ToCp1251("Демо " + tilegen::ZoomCode(conv->Params.ZoomMax)));
    EXPECT_EQ(inf[1], "demoA");
    EXPECT_EQ(inf[2], "37.55");
    EXPECT_EQ(inf[3], "-5E-5");
    EXPECT_EQ(std::vector<std::string>(inf.begin() + 4, inf.end()),
              (std::vector<std::string>{"3", "2", "0", "0", "1", "1 0 768 768 1536 768"}));

    const auto grid = lines(member(glo, "grid.dat"));
    ASSERT_EQ(grid.size(), 6u);
    const char* order[] = {"0 0 ", "0 1 ", "1 0 ", "1 1 ", "2 0 ", "2 1 "};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(grid[i].rfind(order[i], 0), 0u) << grid[i];
    }
    // Node (0, 0) is the south-west corner of the area; nodes lie 768 pixels apart.
    auto [x, y] = nodeCoordinates(grid[0]);
    EXPECT_NEAR(x, kArea.xMin, 1e-6);
    EXPECT_NEAR(y, kArea.yMin, 1e-6);
    std::tie(x, y) = nodeCoordinates(grid[5]);
    const double degreesPerPixel = 0.1 / 1000.4;
    EXPECT_NEAR(x, kArea.xMin + 2 * 768 * degreesPerPixel, 1e-6);
    EXPECT_NEAR(y, kArea.yMin + 768 * degreesPerPixel, 1e-6);

    const auto rect = tilegen::ScaledRegion(kArea.xMin, kArea.yMin, kArea.xMax, kArea.yMax);
    EXPECT_EQ(member(glo, "map.rgn"), tilegen::RegionFileBytes(*rect));

    // Tiles: the area is drawn from the bottom-left corner of tile (0, 0); east of 1000 pixels
    // and north of 700 pixels there is no map.
    QImage west, east;
    const std::string westBytes = member(glo, "demoA0_00_00.bmp");
    const std::string eastBytes = member(glo, "demoA0_01_00.bmp");
    ASSERT_TRUE(west.loadFromData(reinterpret_cast<const uchar*>(westBytes.data()),
                                  static_cast<int>(westBytes.size())));
    ASSERT_TRUE(east.loadFromData(reinterpret_cast<const uchar*>(eastBytes.data()),
                                  static_cast<int>(eastBytes.size())));
    EXPECT_EQ(west.depth(), 8);
    EXPECT_EQ(west.pixel(20, 760) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(west.pixel(700, 100) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(west.pixel(20, 20) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(east.pixel(200, 700) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(east.pixel(260, 700) & 0xFFFFFF, 0xFFFFFFu);

    // Closing: work folder gone, view and visibility back, two progress steps.
    EXPECT_FALSE(fs::exists(conv->WorkFolder()));
    EXPECT_EQ(map.Zoom(), 3.5);
    EXPECT_EQ(map.CenterX(), 37.1);
    EXPECT_EQ(map.CenterY(), 55.2);
    EXPECT_EQ(requester.visibility, (std::vector<bool>{false, true}));
    EXPECT_FALSE(conv->Busy);
    EXPECT_EQ(conv->TilesDone, 2);
    EXPECT_EQ(conv->Params.NodesX, 3);
    EXPECT_EQ(conv->Params.NodesY, 2);
}

// Under the users' locale (decimal ","), with the application object made, a run writes the
// bytes that it writes under the C locale.
TEST_F(ConverterTest, FilesAreTheSameUnderTheUsersLocale) {
    const Rect area{-3.25, 55.7, -3.15, 55.7 + 0.1 * 700.4 / 1000.4};
    load({polygonWkt(area)});
    firstScaleWidth(area, 1000.4);
    conv->Params.ScalesCount = 2;
    conv->Params.Factor = 1.5;
    conv->ViewCenterX = -3.1996953;
    conv->ViewCenterY = 0.00005;
    const auto run = [this](const char* locale) {
        NumericLocale numbers(locale);
        std::vector<std::string> files;
        if (!numbers.ok()) {
            return files;
        }
        conv->Convert(requester);
        for (const char* scale : {"demoA", "demoB"}) {
            const fs::path glo = archive(std::string(scale) + ".glo");
            for (const std::string& name :
                 {std::string(scale) + ".inf", std::string("grid.dat"), std::string("map.rgn")}) {
                files.push_back(member(glo, name));
            }
        }
        return files;
    };
    const std::vector<std::string> underC = run("C");
    ASSERT_EQ(underC.size(), 6u);
    const auto inf = lines(underC[0]);
    ASSERT_GE(inf.size(), 4u);
    EXPECT_EQ(inf[2], "-3.1996953");
    EXPECT_EQ(inf[3], "5E-5");
    const std::vector<std::string> underUsers = run(kUsersLocale);
    if (underUsers.empty()) {
        GTEST_SKIP() << kUsersLocale << " is not generated on this machine";
    }
    const char* names[] = {"demoA.inf", "A grid.dat", "A map.rgn", "demoB.inf", "B grid.dat", "B map.rgn"};
    for (std::size_t k = 0; k < underC.size(); ++k) {
        EXPECT_EQ(underUsers[k], underC[k]) << names[k];
    }
}

TEST_F(ConverterTest, PacksEveryHundredAndFirstTile) {
    const Rect area{37.5, 55.7, 37.6, 55.7 + 0.1 * 7300.0 / 19199.6}; // 25 x 10 tiles
    load({polygonWkt(area)});
    firstScaleWidth(area, 19199.6);
    const fs::path glo = archive("demoA.glo");
    std::vector<std::size_t> inWork, inArchive;
    requester.onRequest = [&](const fs::path&) {
        // Files a packing took leave the folder while the next tiles are drawn: the tiles waiting
        // for a packing are the files the archive does not hold.
        const auto packed = zipMemberNames(glo);
        inArchive.push_back(packed.size());
        std::size_t waiting = 0;
        for (const auto& entry : fs::directory_iterator(conv->WorkFolder())) {
            waiting +=
                std::count(packed.begin(), packed.end(), entry.path().filename().string()) == 0 ? 1 : 0;
        }
        inWork.push_back(waiting);
    };
    conv->Convert(requester);
    EXPECT_FALSE(fs::exists(conv->WorkFolder())) << "emptied and removed at the end";

    ASSERT_EQ(requester.tiles.size(), 250u);
    for (std::size_t k = 0; k < 250; ++k) {
        EXPECT_EQ(inWork[k], k % 101) << "tile " << k + 1;
        EXPECT_EQ(inArchive[k], 1 + 101 * (k / 101)) << "tile " << k + 1;
    }
    const auto names = zipMemberNames(glo);
    ASSERT_EQ(names.size(), 253u);
    EXPECT_EQ(names[0], "map.rgn");
    EXPECT_TRUE(testing_support::unzipFindsNoErrors(glo)) << testing_support::unzipTest(glo);
    // The last packing brings the remaining 48 tiles with the two text files.
    std::vector<std::string> last(names.begin() + 203, names.end());
    EXPECT_EQ(std::count(last.begin(), last.end(), "demoA.inf"), 1);
    EXPECT_EQ(std::count(last.begin(), last.end(), "grid.dat"), 1);
    EXPECT_EQ(conv->ProgressPercent, 0) << "no count was made: FilesCount is 0";
}

TEST_F(ConverterTest, StopKeepsWhatWasPacked) {
    const Rect area{37.5, 55.7, 37.6, 55.7 + 0.1 * 3500.0 / 6000.0}; // 8 x 5 tiles, then 16 x 10
    load({polygonWkt(area)});
    firstScaleWidth(area, 6000);
    conv->Params.ScalesCount = 3;
    conv->Params.Factor = 2;
    map.Zoom(7);
    int tilesOfB = 0;
    requester.onRequest = [&](const fs::path& tile) {
        if (tile.filename().string().rfind("demoB", 0) == 0 && ++tilesOfB == 150) {
            conv->StopRequested = true;
        }
    };
    conv->Convert(requester);

    EXPECT_EQ(zipMemberNames(archive("demoA.glo")).size(), 43u); // region, 40 tiles, two text files
    const auto b = zipMemberNames(archive("demoB.glo"));
    ASSERT_EQ(b.size(), 102u);
    EXPECT_TRUE(testing_support::unzipFindsNoErrors(archive("demoB.glo")))
        << testing_support::unzipTest(archive("demoB.glo"));
    EXPECT_EQ(b[0], "map.rgn");
    EXPECT_EQ(std::count(b.begin(), b.end(), "demoB.inf"), 0);
    EXPECT_EQ(member(archive("demoA.glo"), "map.rgn"), member(archive("demoB.glo"), "map.rgn"));
    EXPECT_EQ(filesIn(conv->WorkFolder()), 49u);
    EXPECT_FALSE(fs::exists(conv->WorkFolder() / "demoB.inf"));
    EXPECT_FALSE(fs::exists(archive("demoC.glo")));
    EXPECT_EQ(map.Zoom(), 7);
    EXPECT_EQ(requester.visibility, (std::vector<bool>{false, true}));
    EXPECT_FALSE(conv->Busy);
}

TEST_F(ConverterTest, PrefixFolderIsEmptiedOnlyForItsOwnPrefix) {
    load({polygonWkt(kArea)});
    firstScaleWidth(kArea, 700);
    conv->Params.ScalesCount = 2;
    conv->Params.Factor = 1;
    conv->Convert(requester);
    fs::create_directories(conv->ImportFolder() / "demo" / "keep");
    writeFile(conv->ImportFolder() / "demo" / "keep" / "inner.txt", "stays");
    writeFile(conv->ImportFolder() / "demo" / "notes.txt", "deleted with the archives");

    conv->Params.Prefix = "other";
    conv->Convert(requester);
    EXPECT_TRUE(fs::exists(archive("demoB.glo")));
    EXPECT_TRUE(fs::exists(conv->ImportFolder() / "demo" / "notes.txt"));
    EXPECT_TRUE(fs::exists(conv->ImportFolder() / "other" / "otherB.glo"));

    conv->Params.Prefix = "demo";
    conv->Params.ScalesCount = 1;
    conv->Convert(requester);
    EXPECT_TRUE(fs::exists(archive("demoA.glo")));
    EXPECT_FALSE(fs::exists(archive("demoB.glo")));
    EXPECT_FALSE(fs::exists(conv->ImportFolder() / "demo" / "notes.txt"));
    EXPECT_TRUE(fs::exists(conv->ImportFolder() / "demo" / "keep" / "inner.txt"));
    EXPECT_TRUE(fs::exists(conv->ImportFolder() / "other" / "otherB.glo"));
}

TEST_F(ConverterTest, EmptyPrefixWritesIntoTheImportFolder) {
    load({polygonWkt(kArea)});
    firstScaleWidth(kArea, 700);
    conv->Convert(requester); // "demo" first: its folder must survive
    conv->Params.Prefix = "";
    conv->Params.ScalesCount = 2;
    writeFile(conv->ImportFolder() / "loose.txt", "deleted");
    conv->Convert(requester);

    EXPECT_FALSE(fs::exists(conv->ImportFolder() / "loose.txt"));
    EXPECT_TRUE(fs::exists(archive("demoA.glo")));
    EXPECT_EQ(zipMemberNames(conv->ImportFolder() / "B.glo").size(), 4u);
    const auto names = zipMemberNames(conv->ImportFolder() / "A.glo");
    EXPECT_NE(std::find(names.begin(), names.end(), "A0_00_00.bmp"), names.end());
    EXPECT_EQ(lines(member(conv->ImportFolder() / "A.glo", "A.inf"))[1], "A");
}

TEST_F(ConverterTest, CyrillicNamesSurviveUnpacking) {
    load({polygonWkt(kArea)});
    firstScaleWidth(kArea, 700);
    conv->Params.Prefix = "карта";
    conv->Convert(requester);

    const fs::path glo = conv->ImportFolder() / "карта" / "картаA.glo";
    const fs::path out = dir / "unpacked";
    const std::string command =
        "python3 -c 'import sys,zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' '" +
        glo.string() + "' '" + out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* name : {"map.rgn", "картаA0_00_00.bmp", "картаA.inf", "grid.dat"}) {
        EXPECT_TRUE(fs::exists(out / name)) << name;
    }
    EXPECT_EQ(lines(readFile(out / "картаA.inf"))[1], platform::vcl::utf8ToCp1251("картаA"));
}

TEST_F(ConverterTest, ScaleWithoutTileColumns) {
    load({"LINESTRING (37.5 55.7, 37.5 55.75)"}); // no width at all
    conv->Params.ZoomMax = map.Zoom();
    conv->Convert(requester);

    EXPECT_TRUE(requester.tiles.empty());
    const fs::path glo = archive("demoA.glo");
    EXPECT_EQ(member(glo, "map.rgn").size(), 32u);
    const auto inf = lines(member(glo, "demoA.inf"));
    ASSERT_EQ(inf.size(), 10u);
    EXPECT_EQ(inf[4], "1");
    EXPECT_EQ(inf[9].rfind("-1 ", 0), 0u) << inf[9];
    const auto grid = lines(member(glo, "grid.dat"));
    EXPECT_EQ(grid.size(), static_cast<std::size_t>(conv->Params.NodesY));
    EXPECT_EQ(grid.back().rfind("0 " + std::to_string(conv->Params.NodesY - 1) + " ", 0), 0u);
}

TEST_F(ConverterTest, ProgressLagsOneTileBehind) {
    const Rect area{37.5, 55.7, 37.6, 55.7 + 0.1 * 1000.0 / 3800.0}; // 5 x 2 tiles
    load({polygonWkt(area)});
    firstScaleWidth(area, 3800);
    map.Zoom(4.25);
    conv->CountFiles();
    EXPECT_EQ(conv->Params.FilesCount, 10);
    EXPECT_EQ(conv->Params.MaxFCount, 10);
    EXPECT_EQ(map.Zoom(), 4.25);

    std::vector<int> seen;
    requester.onRequest = [&](const fs::path&) { seen.push_back(conv->ProgressPercent); };
    conv->ProgressPercent = 55;
    conv->Convert(requester);
    seen.push_back(conv->ProgressPercent);
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));

    // A count asked for during a run changes nothing.
    conv->Busy = true;
    conv->Params.ScalesCount = 2;
    conv->Params.Factor = 2;
    conv->CountFiles();
    EXPECT_EQ(conv->Params.FilesCount, 10);
    conv->Busy = false;
}

TEST_F(ConverterTest, AlignedViewStartsAtTheSouthWestCorner) {
    load({polygonWkt(kArea)});
    conv->ScaleZoom = tilegen_testing::zoomForWidth(map, kArea.xMin, kArea.xMax, 1000.4);
    map.CenterX(30);
    map.CenterY(50);
    conv->MeasureScale();
    EXPECT_EQ(conv->PixelWidth, 1000.0f);
    EXPECT_EQ(conv->PixelHeight, 700.0f);
    const int passes = conv->AlignToBounds();
    EXPECT_GE(passes, 1);
    EXPECT_LE(passes, 3);
    double x = kArea.xMin, y = kArea.yMin;
    float sx = 0, sy = 0;
    map.ConvertCoord(&sx, &sy, &x, &y, platform::mapcontrol::kMapToScreen);
    EXPECT_NEAR(sx, 0.0, 1e-3);
    EXPECT_NEAR(sy, 768.0, 1e-3);

    conv->CenterOnTile(2, 1); // the last node column and row: the tile area's north-east corner
    sx = 0;
    sy = 768;
    map.ConvertCoord(&sx, &sy, &x, &y, platform::mapcontrol::kScreenToMap);
    const double degreesPerPixel = 0.1 / 1000.4;
    EXPECT_NEAR(x, kArea.xMin + 2 * 768 * degreesPerPixel, 1e-7);
    EXPECT_NEAR(y, kArea.yMin + 768 * degreesPerPixel, 1e-7);

    conv->CenterOnTile(0, 0);
    EXPECT_EQ(map.CenterX(), conv->OriginCenterX);
    EXPECT_EQ(map.CenterY(), conv->OriginCenterY);
}

struct RefusalCase {
    const char* name;
    std::function<void(TMapInfoConv::stGloMapParams&)> change;
    const char* message; // empty: the run goes ahead
};

const RefusalCase kRefusals[] = {
    {"Slash", [](auto& p) { p.Prefix = "de/mo"; }, "не может быть частью имени файла"},
    {"Backslash", [](auto& p) { p.Prefix = "de\\mo"; }, "не может быть частью имени файла"},
    {"DotDot", [](auto& p) { p.Prefix = ".."; }, "не может быть частью имени файла"},
    {"ControlCharacter", [](auto& p) { p.Prefix = "de\tmo"; }, "не может быть частью имени файла"},
    {"OutsideCodePage", [](auto& p) { p.Prefix = "地図"; }, "не может быть частью имени файла"},
    {"PrefixLine99", [](auto& p) { p.Prefix = std::string(98, 'a'); }, "Префикс длиннее 97"},
    {"PrefixLine98", [](auto& p) { p.Prefix = std::string(97, 'a'); }, ""},
    // Line 1 is the name, a blank and the five digits of zoom 10.
    {"NameLine99", [](auto& p) { p.Name = std::string(93, 'n'); }, "длиннее 98"},
    {"NameLine98BetweenBlanks", [](auto& p) { p.Name = "  " + std::string(92, 'n') + "   "; }, ""},
    {"NameOutsideCodePage", [](auto& p) { p.Name = "Карта 地図"; }, "вне кодовой страницы 1251"},
    {"NameWithLineBreak", [](auto& p) { p.Name = "Демо\r\nдемо"; }, "управляющие знаки"},
    {"CyrillicNameLine98",
     [](auto& p) {
         p.Name.clear();
         for (int i = 0; i < 92; ++i) {
             p.Name += "ж";
         }
     },
     ""},
    {"LaterScaleLongerCode",
     [](auto& p) {
         p.Name = std::string(92, 'n'); // 98 characters at scale A
         p.ScalesCount = 2;
         p.Factor = 0.1; // zoom 100: "100000"
     },
     "длиннее 98"},
    {"TwentySevenScales", [](auto& p) { p.ScalesCount = 27; }, "больше 26"},
    {"ZeroFactor",
     [](auto& p) {
         p.Factor = 0;
         p.ScalesCount = 2;
     },
     "равен 0"},
    {"NegativeFactor",
     [](auto& p) {
         p.Factor = -2;
         p.ScalesCount = 2;
     },
     "Zoom масштаба B"},
    {"InfiniteFactor",
     [](auto& p) {
         p.Factor = std::numeric_limits<double>::infinity();
         p.ScalesCount = 2;
     },
     "Zoom масштаба B"},
    {"ZeroFactorOneScale", [](auto& p) { p.Factor = 0; }, ""},
    {"NegativeZoom", [](auto& p) { p.ZoomMax = -10; }, "Zoom масштаба A"},
    {"ZeroZoom", [](auto& p) { p.ZoomMax = 0; }, "Zoom масштаба A"},
    {"NaNZoom", [](auto& p) { p.ZoomMax = std::numeric_limits<double>::quiet_NaN(); }, "Zoom масштаба A"},
    {"InfiniteZoom", [](auto& p) { p.ZoomMax = std::numeric_limits<double>::infinity(); }, "Zoom масштаба A"},
    {"EmptyPrefix", [](auto& p) { p.Prefix = ""; }, ""},
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusalTest : public ConverterTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RefusesBeforeTouchingAnything) {
    load({polygonWkt(kArea)});
    conv->Params.ZoomMax = 10;
    GetParam().change(conv->Params);
    fs::create_directories(conv->WorkFolder());
    writeFile(conv->WorkFolder() / "tile.bmp", "left from a stop");
    fs::create_directories(conv->ImportFolder() / "demo");
    writeFile(conv->ImportFolder() / "demo" / "demoA.glo", "earlier");
    writeFile(conv->ImportFolder() / "loose.txt", "earlier");

    const std::string message = GetParam().message;
    if (message.empty()) {
        EXPECT_NO_THROW(conv->Convert(requester));
        return;
    }
    try {
        conv->Convert(requester);
        FAIL() << "no refusal";
    } catch (const platform::vcl::Exception& e) {
        EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(conv->WorkFolder() / "tile.bmp"), "left from a stop");
    EXPECT_EQ(readFile(conv->ImportFolder() / "demo" / "demoA.glo"), "earlier");
    EXPECT_EQ(readFile(conv->ImportFolder() / "loose.txt"), "earlier");
    EXPECT_TRUE(requester.visibility.empty());
    EXPECT_FALSE(conv->Busy);
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, ::testing::ValuesIn(kRefusals), testing_support::RowName());

struct FolderCase {
    const char* name;
    std::function<fs::path(TMapInfoConv&)> spoil; // returns the folder that cannot be made
    std::errc reason;
    bool programFolderReadOnly = false; // the run may not write into the program's folder
};

const FolderCase kFolders[] = {
    {"ImportFolderIsAFile",
     [](TMapInfoConv& c) {
         writeFile(c.ImportFolder(), "in the way");
         return c.ImportFolder();
     },
     std::errc::file_exists},
    {"PrefixFolderIsAFile",
     [](TMapInfoConv& c) {
         fs::create_directories(c.ImportFolder());
         writeFile(c.PrefixFolder(), "in the way");
         return c.PrefixFolder();
     },
     std::errc::file_exists},
    {"ProgramFolderReadOnly", [](TMapInfoConv& c) { return c.ImportFolder(); }, std::errc::permission_denied,
     true},
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

class FolderTest : public ConverterTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderTest, AFolderThatCannotBeMadeEndsTheRunWithTheSystemsReason) {
    load({polygonWkt(kArea)});
    conv->Params.ZoomMax = 10;
    fs::create_directories(conv->WorkFolder());
    writeFile(conv->WorkFolder() / "tile.bmp", "left from a stop");
    const fs::path folder = GetParam().spoil(*conv);
    const auto convert = [&] { conv->Convert(requester); };
    try {
        if (GetParam().programFolderReadOnly) {
            testing_support::runWithReadOnlyFolder(conv->ExeDir, convert);
        } else {
            convert();
        }
        ADD_FAILURE() << "no error";
    } catch (const platform::vcl::Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create folder " + folder.string() + ": " +
                                             std::make_error_code(GetParam().reason).message());
    }
    EXPECT_EQ(readFile(conv->WorkFolder() / "tile.bmp"), "left from a stop");
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderTest, ::testing::ValuesIn(kFolders), testing_support::RowName());

TEST_F(ConverterTest, RefusesBoundsBeyondTheRegionFile) {
    load({polygonWkt({400000, 6170000, 401000, 6171000})}, "EPSG:32637"); // metres
    conv->Params.ZoomMax = map.Zoom();
    EXPECT_THROW(conv->CheckParams(), platform::vcl::Exception);
    EXPECT_THROW(conv->Convert(requester), platform::vcl::Exception);
    EXPECT_FALSE(fs::exists(conv->ImportFolder()));
}

struct ArchiveSizeCase {
    const char* name;
    double across, up;    // the first scale's map in tiles (768 pixels)
    int scales;           // each scale twice as many pixels across and up as the one before
    std::int32_t largest; // tiles of the largest scale
    const char* message;  // empty: no refusal
};

// An archive without Zip64 holds 65,534 members: the tiles and map.rgn, the grid description and
// grid.dat.
const ArchiveSizeCase kArchiveSizes[] = {
    {"FullArchive", 3448.5, 18.5, 1, 3449 * 19, ""},
    {"OneTileTooMany", 257.5, 253.5, 1, 258 * 254,
     "Файлов в масштабе A не может быть больше 65531 (нужно 65532): архив масштаба вмещает 65534 "
     "файла вместе с map.rgn, demoA.inf и grid.dat"},
    {"SecondScale", 200.25, 100.25, 2, 401 * 201,
     "Файлов в масштабе B не может быть больше 65531 (нужно 80601): архив масштаба вмещает 65534 "
     "файла вместе с map.rgn, demoB.inf и grid.dat"},
};

void PrintTo(const ArchiveSizeCase& c, std::ostream* os) {
    *os << c.name;
}

class ArchiveSizeTest : public ConverterTest, public ::testing::WithParamInterface<ArchiveSizeCase> {};

TEST_P(ArchiveSizeTest, AScaleTooLargeForItsArchiveIsRefusedBeforeAnythingIsDeleted) {
    const ArchiveSizeCase& c = GetParam();
    const Rect area{kArea.xMin, kArea.yMin, kArea.xMax, kArea.yMin + 0.1 * c.up / c.across};
    load({polygonWkt(area)});
    firstScaleWidth(area, c.across * tilegen::TileSize);
    conv->Params.ScalesCount = c.scales;
    conv->Params.Factor = 2;
    conv->CountFiles();
    ASSERT_EQ(conv->Params.MaxFCount, c.largest);
    fs::create_directories(conv->ImportFolder() / "demo");
    writeFile(conv->ImportFolder() / "demo" / "demoA.glo", "earlier");
    map.Zoom(3.5);

    if (std::string(c.message).empty()) {
        EXPECT_NO_THROW(conv->CheckParams());
    } else {
        try {
            conv->Convert(requester);
            ADD_FAILURE() << "no refusal";
        } catch (const platform::vcl::Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    EXPECT_EQ(map.Zoom(), 3.5);
    EXPECT_TRUE(readFile(conv->ImportFolder() / "demo" / "demoA.glo") == "earlier")
        << "the earlier run's archive was replaced";
    EXPECT_FALSE(fs::exists(conv->WorkFolder()));
    EXPECT_TRUE(requester.tiles.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveSizeTest, ::testing::ValuesIn(kArchiveSizes),
                         testing_support::RowName());

struct FailureCase {
    const char* name;
    // Called before tile k (from 1) is written; may throw or spoil what the run needs.
    std::function<void(int k, const fs::path& tile, TMapInfoConv& conv)> spoil;
    bool writeTile;
    const char* message;
    std::size_t leftInWork;
};

const FailureCase kFailures[] = {
    {"TileFails",
     [](int k, const fs::path&, TMapInfoConv&) {
         if (k == 2) {
             throw platform::vcl::FileCreateError("disk full");
         }
     },
     true, "Cannot create file disk full", 1},
    {"TileNotSaved", [](int, const fs::path&, TMapInfoConv&) {}, false, "Cannot create file", 0},
    {"ArchiveUnwritable",
     [](int k, const fs::path&, TMapInfoConv& conv) {
         if (k == 1) {
             fs::remove(conv.GloArchive(0));
             fs::create_directories(conv.GloArchive(0) / "in the way");
         }
     },
     true, "demoA.glo", 4},
    // Archives that are not sound are left as found: taken for sound, they would lose their
    // earlier members or be unreadable after the packing.
    {"ArchiveEmptied",
     [](int k, const fs::path&, TMapInfoConv& conv) {
         if (k == 1) {
             writeFile(conv.GloArchive(0), "");
         }
     },
     true, "demoA.glo: not a ZIP archive (it has no end record)", 4},
    {"ArchiveDirectoryDamaged",
     [](int k, const fs::path&, TMapInfoConv& conv) {
         if (k == 1) {
             std::string zip = readFile(conv.GloArchive(0));
             zip[zip.size() - 22 - 46 - 7 + 28] = 'X'; // its name's length
             writeFile(conv.GloArchive(0), zip);
         }
     },
     true, "demoA.glo: not a ZIP archive (its central directory is damaged)", 4},
    {"ArchiveRemoved",
     [](int k, const fs::path&, TMapInfoConv& conv) {
         if (k == 1) {
             fs::remove(conv.GloArchive(0));
         }
     },
     true, "Cannot open archive", 4},
    {"LinkInTheArchivesPlace",
     [](int k, const fs::path&, TMapInfoConv& conv) {
         if (k == 1) {
             fs::rename(conv.GloArchive(0), conv.ExeDir / "outside.glo");
             fs::create_symlink(conv.ExeDir / "outside.glo", conv.GloArchive(0));
         }
     },
     true, "a symbolic link stands in its place", 4},
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class FailureTest : public ConverterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, ErrorEndsTheRunAfterTheClosingSteps) {
    load({polygonWkt(kArea)});
    firstScaleWidth(kArea, 1000.4); // two tiles
    conv->Params.ScalesCount = 2;
    conv->Params.Factor = 0.5; // scale B: one tile
    map.Zoom(3.5);
    map.CenterX(37.1);
    int k = 0;
    struct Spoiling : Requester {
        std::function<void(const fs::path&)> write;
        void requestTile(const fs::path& path) override { write(path); }
    } spoiling;
    std::optional<std::string> found; // the archive as the spoiling left it
    spoiling.write = [&](const fs::path& tile) {
        GetParam().spoil(++k, tile, *conv);
        if (k == 1 && fs::exists(conv->GloArchive(0)) && !fs::is_directory(conv->GloArchive(0))) {
            found = readFile(conv->GloArchive(0));
        }
        if (GetParam().writeTile) {
            writeFile(tile, "tile");
        }
    };
    try {
        conv->Convert(spoiling);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(conv->Busy);
    EXPECT_EQ(spoiling.visibility, (std::vector<bool>{false, true}));
    EXPECT_EQ(map.Zoom(), 3.5);
    EXPECT_EQ(map.CenterX(), 37.1);
    EXPECT_EQ(filesIn(conv->WorkFolder()), GetParam().leftInWork);
    EXPECT_FALSE(fs::exists(archive("demoB.glo")));
    if (found) {
        EXPECT_EQ(readFile(conv->GloArchive(0)), *found) << "the archive is left as found";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureTest, ::testing::ValuesIn(kFailures), testing_support::RowName());

// Tiles handed back as drawn views, saved by the converter in the background. Each view carries
// its column and row as two colours of the palette, so a packed tile shows which tile it is.
QRgb tileCode(int n) {
    static const int kLevels[] = {0x00, 0x33, 0x66, 0x99, 0xCC, 0xFF};
    return qRgb(kLevels[n / 6 % 6], kLevels[n % 6], 0x33);
}

struct ViewRequester : Requester {
    std::function<QImage(const fs::path&, QImage)> change; // may spoil the view or throw

    QImage requestView(const fs::path& path) override {
        tiles.push_back(path);
        if (onRequest) {
            onRequest(path);
        }
        const std::string name = path.stem().string(); // ...0_xx_yy
        QImage view(tilegen::TileSize, tilegen::TileSize, QImage::Format_RGB32);
        view.fill(Qt::white);
        view.setPixel(0, 0, tileCode(std::stoi(name.substr(name.size() - 5, 2))));
        view.setPixel(1, 0, tileCode(std::stoi(name.substr(name.size() - 2, 2))));
        return change ? change(path, std::move(view)) : view;
    }
};

// Members of the archive, read from its directory alone.
std::size_t memberCount(const fs::path& path) {
    std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen64(path.c_str()), unzClose);
    unz_global_info64 info{};
    return zip && unzGetGlobalInfo64(zip.get(), &info) == UNZ_OK ? static_cast<std::size_t>(info.number_entry)
                                                                 : 0;
}

// Column and row that a saved tile shows, or -1, -1 when it does not decode as a tile.
std::pair<int, int> shownTile(const std::string& bytes) {
    QImage tile;
    if (!tile.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())) ||
        tile.width() != tilegen::TileSize || tile.depth() != 8) {
        return {-1, -1};
    }
    std::pair<int, int> shown{-1, -1};
    for (int n = 0; n < 36; ++n) {
        shown.first = tile.pixel(0, 0) == (tileCode(n) | 0xFF000000u) ? n : shown.first;
        shown.second = tile.pixel(1, 0) == (tileCode(n) | 0xFF000000u) ? n : shown.second;
    }
    return shown;
}

std::pair<int, int> tileOfName(const std::string& name) {
    const std::string stem = fs::path(name).stem().string();
    return {std::stoi(stem.substr(stem.size() - 5, 2)), std::stoi(stem.substr(stem.size() - 2, 2))};
}

TEST_F(ConverterTest, TilesSavedInTheBackgroundArePackedAtEveryPackingPoint) {
    const Rect area{37.5, 55.7, 37.6, 55.7 + 0.1 * 7300.0 / 19199.6}; // 25 x 10 tiles
    load({polygonWkt(area)});
    firstScaleWidth(area, 19199.6);
    const fs::path glo = archive("demoA.glo");
    ViewRequester views;
    std::vector<std::size_t> inArchive;
    views.onRequest = [&](const fs::path&) { inArchive.push_back(memberCount(glo)); };
    conv->Convert(views);

    // A packing waits for its batch: the archive grows by whole batches of 101 tiles.
    ASSERT_EQ(views.tiles.size(), 250u);
    for (std::size_t k = 0; k < 250; ++k) {
        EXPECT_EQ(inArchive[k], 1 + 101 * (k / 101)) << "tile " << k + 1;
    }
    const auto members = readZipMembers(glo);
    ASSERT_EQ(members.size(), 253u);
    EXPECT_EQ(members[0].name, "map.rgn");
    std::size_t tiles = 0;
    for (const auto& m : members) {
        if (fs::path(m.name).extension() == ".bmp") {
            ++tiles;
            EXPECT_EQ(shownTile(m.data), tileOfName(m.name)) << m.name;
        }
    }
    EXPECT_EQ(tiles, 250u);
    EXPECT_EQ(lines(member(glo, "grid.dat")).size(), 26u * 11u);
    EXPECT_FALSE(fs::exists(conv->WorkFolder()));

    // The member is the tile image a file saved on the spot would hold.
    QImage view = views.requestView(conv->WorkFolder() / "demoA0_07_03.bmp");
    fs::create_directories(dir / "direct");
    tilegen::WriteTileBitmap(view, dir / "direct" / "t.bmp");
    EXPECT_EQ(member(glo, "demoA0_07_03.bmp"), readFile(dir / "direct" / "t.bmp"));
}

// Tile views go round between the drawing and the saving threads and are drawn on without a
// background of their own: every tile of a run is still the view drawn alone on a fresh image.
// Green blocks in the south-west and north-east corners put white tiles after green ones.
TEST_F(ConverterTest, EveryTileOfARunIsItsViewDrawnOnAFreshImage) {
    const double height = 0.1 * 2700.4 / 4000.4; // 6 x 4 tiles
    const Rect area{37.5, 55.7, 37.6, 55.7 + height};
    load({polygonWkt({area.xMin, area.yMin, 37.54, area.yMin + 0.6 * height}),
          polygonWkt({37.59, area.yMax - 0.1 * height, area.xMax, area.yMax})});
    firstScaleWidth(area, 4000.4);
    tilegen::DirectTileRequester drawing(map);
    conv->Convert(drawing);

    const fs::path glo = archive("demoA.glo");
    conv->ScaleZoom = conv->Zoom(0);
    conv->MeasureScale(); // from the view the run started from, as the run did
    conv->AlignToBounds();
    std::size_t tiles = 0;
    for (const auto& m : readZipMembers(glo)) {
        if (fs::path(m.name).extension() != ".bmp") {
            continue;
        }
        ++tiles;
        const auto [x, y] = tileOfName(m.name);
        conv->CenterOnTile(x, y);
        QImage fresh(tilegen::TileSize, tilegen::TileSize, QImage::Format_RGB32);
        fresh.fill(Qt::black);
        map.PaintTo(fresh);
        EXPECT_TRUE(m.data == tilegen::WriteTileBitmap(fresh, dir / "fresh.bmp")) << m.name;
    }
    EXPECT_EQ(tiles, 24u);
}

// The last packing of a scale fails halfway (the disk is full): the archive keeps, byte for byte,
// what the packing before it wrote, and the run ends with the error.
TEST_F(ConverterTest, FailedPackingLeavesThePreviousArchive) {
    const Rect area{37.5, 55.7, 37.6, 55.7 + 0.1 * 7300.0 / 9215.6}; // 12 x 10 tiles
    load({polygonWkt(area)});
    firstScaleWidth(area, 9215.6);
    const fs::path glo = archive("demoA.glo");
    ViewRequester views;
    std::string packed; // the archive after its first 101 tiles
    std::optional<testing_support::FileSizeLimit> limit;
    std::mt19937 random(5);
    views.change = [&](const fs::path&, QImage view) {
        if (views.tiles.size() == 102) {
            packed = readFile(glo);
            // Tiles (590,902 bytes) still fit, the archive with three noisy tiles more does not.
            limit.emplace(1000000);
        }
        if (views.tiles.size() > 101 && views.tiles.size() <= 104) {
            auto* pixels = reinterpret_cast<std::uint32_t*>(view.bits());
            for (std::size_t i = 0; i < static_cast<std::size_t>(view.width()) * view.height(); ++i) {
                pixels[i] = 0xFF000000u | (random() & 0xFFFFFFu);
            }
        }
        return view;
    };
    std::string error;
    try {
        conv->Convert(views);
    } catch (const std::exception& e) {
        error = e.what();
    }
    limit.reset();
    EXPECT_NE(error.find(std::generic_category().message(EFBIG)), std::string::npos) << error;
    EXPECT_NE(error.find("demoA.glo"), std::string::npos) << error;
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(readFile(glo), packed);
    EXPECT_TRUE(testing_support::unzipFindsNoErrors(glo)) << testing_support::unzipTest(glo);
    EXPECT_EQ(memberCount(glo), 102u);
    EXPECT_EQ(filesIn(conv->WorkFolder()), 19u + 2u); // the last tiles and the two text files
    EXPECT_FALSE(conv->Busy);
}

// A tile that cannot be removed after its packing ends the run with the system's reason; it is
// never packed again, into this archive or the next scale's.
TEST_F(ConverterTest, TileThatCannotBeRemovedEndsTheRun) {
    const Rect area{37.5, 55.7, 37.6, 55.7 + 0.1 * 7300.0 / 9215.6}; // 12 x 10 tiles
    load({polygonWkt(area)});
    firstScaleWidth(area, 9215.6);
    conv->Params.ScalesCount = 2;
    conv->Params.Factor = 2;
    fs::path stuck;
    struct Release {
        fs::path* path;
        ~Release() {
            if (!path->empty()) {
                std::system(("chattr -i '" + path->string() + "' 2>/dev/null").c_str());
            }
        }
    } release{&stuck};
    bool immutable = true;
    requester.onRequest = [&](const fs::path&) {
        if (requester.tiles.size() == 60) {
            const fs::path first = requester.tiles.front();
            immutable = std::system(("chattr +i '" + first.string() + "' 2>/dev/null").c_str()) == 0;
            stuck = immutable ? first : fs::path();
        }
    };
    std::string error;
    try {
        conv->Convert(requester);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (!immutable) {
        GTEST_SKIP() << "the file system cannot make a file immutable (chattr +i)";
    }
    EXPECT_NE(error.find("demoA0_00_00.bmp"), std::string::npos) << error;
    EXPECT_NE(error.find(std::generic_category().message(EPERM)), std::string::npos) << error;
    auto names = zipMemberNames(archive("demoA.glo"));
    EXPECT_EQ(names.size(), 102u); // the region file and the first batch
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end()) << "a member twice";
    EXPECT_FALSE(fs::exists(archive("demoB.glo")));
    EXPECT_TRUE(fs::exists(stuck));
    EXPECT_FALSE(conv->Busy);
}

// Links planted in the work folder, in the place of the files a run writes there, are replaced;
// what they name stays as it was and the archives hold the run's own files. They are planted at
// the first tile's request, when the region file of scale A has left the folder: the one of scale
// B then meets a link.
TEST_F(ConverterTest, LinksPlantedInTheWorkFolderAreNotWrittenThrough) {
    load({polygonWkt(kArea)});
    firstScaleWidth(kArea, 1000.4); // two tiles
    conv->Params.ScalesCount = 2;
    conv->Params.Factor = 0.5; // scale B: one tile
    const fs::path outside = dir / "outside.txt";
    writeFile(outside, "outside");
    ViewRequester views;
    views.onRequest = [&](const fs::path& tile) {
        if (views.tiles.size() == 1) {
            for (const char* name : {"demoA0_01_00.bmp", "demoA.inf", "grid.dat", "map.rgn"}) {
                fs::create_symlink(outside, tile.parent_path() / name);
            }
        }
    };
    conv->Convert(views);
    EXPECT_EQ(readFile(outside), "outside");
    for (const char* glo : {"demoA.glo", "demoB.glo"}) {
        for (const auto& m : readZipMembers(archive(glo))) {
            EXPECT_NE(m.data, "outside") << glo << " " << m.name;
        }
        EXPECT_TRUE(testing_support::unzipFindsNoErrors(archive(glo)));
    }
    EXPECT_EQ(shownTile(member(archive("demoA.glo"), "demoA0_01_00.bmp")), std::make_pair(1, 0));
    EXPECT_EQ(zipMemberNames(archive("demoB.glo")).front(), "map.rgn");
}

// A link in the place of the work or the import folder is refused before anything is emptied.
TEST_F(ConverterTest, LinkInAFoldersPlaceIsRefused) {
    load({polygonWkt(kArea)});
    firstScaleWidth(kArea, 1000.4);
    fs::create_directories(dir / "elsewhere");
    writeFile(dir / "elsewhere" / "keep.txt", "keep");
    fs::create_directories(conv->ImportFolder());
    fs::create_directory_symlink(dir / "elsewhere", conv->PrefixFolder());
    try {
        conv->Convert(requester);
        ADD_FAILURE() << "no error";
    } catch (const platform::vcl::FileError& e) {
        EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
    }
    EXPECT_EQ(readFile(dir / "elsewhere" / "keep.txt"), "keep");
    EXPECT_TRUE(requester.tiles.empty());
}

struct PendingCase {
    const char* name;
    int at; // the tile (from 1) at whose request the run is stopped or spoiled
    enum { Stop, UnsavableView, FolderInTheWay, DrawingFails } what;
    const char* message; // empty: a stop, no error
};

const PendingCase kPending[] = {
    {"StopAfterTile110", 110, PendingCase::Stop, ""},
    // Right after a packing, whose files may still be on their way out of the folder.
    {"StopAfterTile102", 102, PendingCase::Stop, ""},
    {"ViewOfTile105CannotBeSaved", 105, PendingCase::UnsavableView, "768 x 768"},
    // The tile fails only when its file is written, after later tiles may have been.
    {"FileOfTile104CannotBeWritten", 104, PendingCase::FolderInTheWay, "Cannot create file"},
    {"DrawingOfTile108Fails", 108, PendingCase::DrawingFails, "drawing failed"},
};

void PrintTo(const PendingCase& c, std::ostream* os) {
    *os << c.name;
}

class PendingTest : public ConverterTest, public ::testing::WithParamInterface<PendingCase> {};

// Tiles of the second batch are still being saved when the run stops or fails: the work folder
// then holds exactly the complete tiles that came before, as if each had been saved on the spot.
TEST_P(PendingTest, WorkFolderKeepsExactlyTheTilesBeforeTheEnd) {
    const PendingCase& c = GetParam();
    const Rect area{37.5, 55.7, 37.6, 55.7 + 0.1 * 7300.0 / 9215.6}; // 12 x 10 tiles
    load({polygonWkt(area)});
    firstScaleWidth(area, 9215.6);
    map.Zoom(3.5);
    ViewRequester views;
    int k = 0;
    views.change = [&](const fs::path& tile, QImage view) {
        if (++k == c.at) {
            switch (c.what) {
            case PendingCase::Stop:
                conv->StopRequested = true;
                break;
            case PendingCase::UnsavableView:
                return view.copy(0, 0, 100, 100);
            case PendingCase::FolderInTheWay:
                fs::create_directory(tile);
                break;
            case PendingCase::DrawingFails:
                throw platform::vcl::Exception("drawing failed");
            }
        }
        return view;
    };
    std::string error;
    try {
        conv->Convert(views);
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (*c.message == 0) {
        EXPECT_EQ(error, "");
    } else {
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }

    // Tiles are drawn column by column: tile k is column (k - 1) / 10, row (k - 1) % 10.
    const int kept = c.what == PendingCase::Stop ? c.at : c.at - 1;
    std::vector<std::string> expected;
    for (int t = 102; t <= kept; ++t) {
        expected.push_back(common::SheetFileName("demoA0", (t - 1) / 10, (t - 1) % 10, ".bmp"));
    }
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(conv->WorkFolder())) {
        if (entry.is_directory()) {
            continue; // in the way of its tile
        }
        found.push_back(entry.path().filename().string());
        EXPECT_EQ(shownTile(readFile(entry.path())), tileOfName(found.back())) << found.back();
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
    EXPECT_EQ(zipMemberNames(archive("demoA.glo")).size(), 102u);
    EXPECT_FALSE(conv->Busy);
    EXPECT_EQ(views.visibility, (std::vector<bool>{false, true}));
    EXPECT_EQ(map.Zoom(), 3.5);
}

INSTANTIATE_TEST_SUITE_P(Cases, PendingTest, ::testing::ValuesIn(kPending), testing_support::RowName());

} // namespace

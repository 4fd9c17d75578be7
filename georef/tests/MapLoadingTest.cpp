#include "georef/core/MapLoading.h"

#include "common/PyramidFiles.h"
#include "platform/vcl/Cp1251.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace georef {
namespace {

using testing_support::TempDir;
using testing_support::writeFile;

// An InfFile and grid.dat as the tile pyramid generator writes them: 3 x 2 tiles, 4 x 3 nodes.
std::filesystem::path writeGeneratorPyramid(const std::filesystem::path& dir) {
    common::InfFile inf;
    inf.Name = "Москва";
    inf.ZoomCode = "10000";
    inf.SheetPrefix = "demoA";
    inf.ViewCenterX = 37.6;
    inf.ViewCenterY = 55.7;
    inf.NodesX = 4;
    inf.NodesY = 3;
    inf.Blocks = {{2, 1, 768, 768, 2304, 1536}};
    common::WriteInfFile(dir / "demoA.inf", inf);
    std::vector<common::GridNode> nodes;
    for (std::int32_t x = 0; x < 4; ++x) {
        for (std::int32_t y = 0; y < 3; ++y) {
            nodes.push_back({x, y, 37.2512345678901 + 0.01 * x, 55.4987654321 + 0.005 * y});
        }
    }
    common::WriteGridFile(dir / "grid.dat", nodes);
    return dir / "demoA.inf";
}

TEST(LoadMap, ReadsAGeneratorPyramid) {
    TempDir dir;
    const MapLoadResult r = loadMap(writeGeneratorPyramid(dir.path()));
    ASSERT_FALSE(r.rejected);
    EXPECT_EQ(r.message, "");
    EXPECT_TRUE(r.gridRead);
    EXPECT_EQ(r.title, "Москва 10000");
    const MapState& s = r.state;
    EXPECT_EQ(s.LevelCount, 1);
    EXPECT_EQ(s.LastSheetX, std::vector<std::int32_t>{2});
    EXPECT_EQ(s.LastSheetY, std::vector<std::int32_t>{1});
    EXPECT_EQ(s.SheetWidth, std::vector<std::int32_t>{768});
    EXPECT_EQ(s.MapWidth, std::vector<std::int32_t>{2304});
    EXPECT_EQ(s.MapHeight, std::vector<std::int32_t>{1536});
    EXPECT_EQ(s.OverlapX, 0);
    EXPECT_EQ(s.NodesX, 4);
    EXPECT_EQ(s.NodesY, 3);
    EXPECT_EQ(s.GridCellW, 768);
    EXPECT_EQ(s.GridCellH, 768);
    EXPECT_EQ(s.Level, 0);
    EXPECT_EQ(s.SheetPathPrefix, dir.path().string() + "//demoA");
    EXPECT_EQ(s.SheetExt, ".gif");
    // Read as doubles: the file's 15 digits survive.
    EXPECT_DOUBLE_EQ(s.GridLon(0, 0), 37.2512345678901);
    EXPECT_DOUBLE_EQ(s.GridLat(3, 2), 55.4987654321 + 0.01);
}

TEST(LoadMap, SheetPrefixKeepsAFolderNamedInCyrillic) {
    // The folder is a file-system name and stays as it is; only line 2 comes from code page 1251.
    TempDir dir;
    const std::filesystem::path folder = dir / "карты";
    std::filesystem::create_directory(folder);
    const MapLoadResult r = loadMap(writeGeneratorPyramid(folder));
    ASSERT_FALSE(r.rejected);
    EXPECT_EQ(r.state.SheetPathPrefix, folder.string() + "//demoA");
}

// Writes an InfFile from its lines and a grid.dat, returns the InfFile's path.
std::filesystem::path writePyramid(const TempDir& dir, const std::string& inf, const std::string& grid) {
    writeFile(dir / "map.inf", platform::vcl::utf8ToCp1251(inf));
    writeFile(dir / "grid.dat", grid);
    return dir / "map.inf";
}

const std::string kHead = "  Карта 1000 \r\n\tpre \r\n0\r\n0\r\n";

// grid.dat lines of the nodes (i, j), i from firstI for `columns` columns (x outer), j from 0 for
// `rows` rows: longitude 37 + 0.01 i, latitude 55 + 0.01 j.
std::string gridText(int columns, int rows, int firstI = 0) {
    std::string out;
    for (int i = firstI; i < firstI + columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            out += std::to_string(i) + " " + std::to_string(j) + " 37.0" + std::to_string(i) + " 55.0" +
                   std::to_string(j) + " \r\n";
        }
    }
    return out;
}

TEST(LoadMap, ReadsFreeFormBlocksAndLeadingNumbers) {
    TempDir dir;
    const std::string inf = kHead + "11 nodes\r\n11\r\n5 px\r\n+3\r\n2 levels\r\n"
                                    "0 0 768 768 768 768\r\n9 9 768\r\n768 7689 7680\r\n";
    const MapLoadResult r = loadMap(writePyramid(dir, inf, gridText(11, 11)));
    ASSERT_FALSE(r.rejected) << r.message;
    EXPECT_EQ(r.title, "Карта 1000");
    EXPECT_EQ(r.state.SheetPathPrefix, dir.path().string() + "//pre");
    EXPECT_EQ(r.state.OverlapX, 5);
    EXPECT_EQ(r.state.OverlapY, 3);
    EXPECT_EQ(r.state.LevelCount, 2);
    EXPECT_EQ(r.state.MapWidth, (std::vector<std::int32_t>{768, 7689}));
    // 7689 pixels over 10 cells: 768 each, 9 pixels east of the last node column.
    EXPECT_EQ(r.state.GridCellW, 768);
    EXPECT_EQ(r.state.GridCellH, 768);
    EXPECT_TRUE(r.gridRead);
}

TEST(LoadMap, SkipsGridLinesThatDoNotScanAndReadsToTheEnd) {
    TempDir dir;
    const std::string inf = kHead + "3\r\n2\r\n0\r\n0\r\n1\r\n1 0 768 768 1536 768\r\n";
    const std::string grid = "0 0 37 55 \r\n"
                             "1 0 abc 55 \r\n"      // does not scan
                             "1 1 nan 55 \r\n"      // not a finite number
                             "2 0 37.02 55.001\r\n" // south-east, no trailing blank
                             "1 0 37.01 55 \r\n"
                             "2 1 37.021 55.011 \r\n"
                             "0 1 37.001 55.01 \r\n" // after the north-east node
                             "1 1 37.011 55.011 \r\n"
                             "0 0 11 11 \r\n"; // given twice: the last value holds
    const MapLoadResult r = loadMap(writePyramid(dir, inf, grid));
    ASSERT_FALSE(r.rejected) << r.message;
    EXPECT_TRUE(r.gridRead);
    const MapState& s = r.state;
    EXPECT_EQ(s.GridLon(0, 0), 11.0);
    EXPECT_EQ(s.GridLon(1, 0), 37.01);
    EXPECT_EQ(s.GridLat(2, 0), 55.001);
    EXPECT_EQ(s.GridLon(2, 1), 37.021);
    EXPECT_EQ(s.GridLon(1, 1), 37.011);
}

// A grid.dat that belongs to another grid than the InfFile's 3 x 2 nodes: a save cut short
// between its two renames, or one file of a pair copied alone.
struct GridMismatchCase {
    const char* name;
    std::string grid;
};

const GridMismatchCase kGridMismatches[] = {
    {"Empty", ""},
    {"FewerColumns", gridText(2, 2)},
    {"MoreColumnsAfterTheNorthEastNode", gridText(4, 2)},
    {"MoreRows", gridText(3, 3)},
    {"SameCountOtherIndices", gridText(3, 2, 1)},
    {"NegativeIndexBesideAFullGrid", gridText(3, 2) + "0 -1 37 55 \r\n"},
    // A minus wraps modulo 2^32: read as "%u", these name nodes (1, 0) and (0, 1) of a full grid.
    {"SignedIndexWrappingOntoAColumn", gridText(3, 2) + "-4294967295 0 99 99 \r\n"},
    {"SignedIndexWrappingOntoARow", gridText(3, 2) + "0 -4294967295 99 99 \r\n"},
    {"PlusSignedIndex", gridText(3, 2) + "+1 0 37 55 \r\n"},
};

class LoadMapGridMismatch : public ::testing::TestWithParam<GridMismatchCase> {};

TEST_P(LoadMapGridMismatch, IsRejectedWithTheGridMessage) {
    TempDir dir;
    const std::string inf = kHead + "3\r\n2\r\n0\r\n0\r\n1\r\n1 0 768 768 1536 768\r\n";
    const MapLoadResult r = loadMap(writePyramid(dir, inf, GetParam().grid));
    EXPECT_TRUE(r.rejected);
    EXPECT_EQ(r.message, kGridReadError);
    EXPECT_FALSE(r.gridRead);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadMapGridMismatch, ::testing::ValuesIn(kGridMismatches),
                         testing_support::RowName());

TEST(LoadMap, NodeMaySpanLines) {
    // The four numbers of a node are separated by any white space, line ends included.
    TempDir dir;
    const std::string inf = kHead + "2\r\n2\r\n0\r\n0\r\n1\r\n0 0 768 768 768 768\r\n";
    const std::string grid = "0 0\r\n37 55 \r\n"
                             "0 1 37.001\r\n\t55.01\r\n"
                             "1 0 x 55 \r\n" // a node that does not scan is left with its line
                             "1\r\n0\r\n37.01\r\n55.001\r\n"
                             "1 1 37.011 55.011";
    const MapLoadResult r = loadMap(writePyramid(dir, inf, grid));
    ASSERT_FALSE(r.rejected);
    EXPECT_TRUE(r.gridRead);
    EXPECT_EQ(r.state.GridLon(0, 0), 37.0);
    EXPECT_EQ(r.state.GridLat(0, 1), 55.01);
    EXPECT_EQ(r.state.GridLon(1, 0), 37.01);
    EXPECT_EQ(r.state.GridLat(1, 0), 55.001);
    EXPECT_EQ(r.state.GridLat(1, 1), 55.011);
}

TEST(LoadMap, MissingGridFileIsReportedButTheMapLoads) {
    TempDir dir;
    writeFile(dir / "map.inf",
              platform::vcl::utf8ToCp1251(kHead) + "2\r\n2\r\n0\r\n0\r\n1\r\n0 0 768 768 768 768\r\n");
    const MapLoadResult r = loadMap(dir / "map.inf");
    EXPECT_FALSE(r.rejected);
    EXPECT_EQ(r.message, kGridReadError);
    EXPECT_FALSE(r.gridRead);
    EXPECT_EQ(r.state.LevelCount, 1);
    EXPECT_EQ(r.state.GridLon(1, 1), 0.0);
}

// What takes the place of a file: a FIFO nobody writes to, a link to an endless device, a folder.
struct OddFileCase {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
};

const OddFileCase kOddFiles[] = {
    {"Fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"LinkToDevZero",
     [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    {"Folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
};

class LoadMapOddFile : public ::testing::TestWithParam<OddFileCase> {};

// Each ends the load at once with the message of its file; the library's own text never shows.
TEST_P(LoadMapOddFile, AsGridFileEndsTheGridWithItsMessage) {
    TempDir dir;
    writeFile(dir / "map.inf",
              platform::vcl::utf8ToCp1251(kHead) + "2\r\n2\r\n0\r\n0\r\n1\r\n0 0 768 768 768 768\r\n");
    GetParam().make(dir / "grid.dat");
    const MapLoadResult r = loadMap(dir / "map.inf");
    EXPECT_FALSE(r.rejected);
    EXPECT_EQ(r.message, kGridReadError);
    EXPECT_FALSE(r.gridRead);
    EXPECT_EQ(r.state.LevelCount, 1);
}

TEST_P(LoadMapOddFile, AsInfFileIsRejected) {
    TempDir dir;
    GetParam().make(dir / "map.inf");
    writeFile(dir / "grid.dat", "0 0 37 55\r\n");
    const MapLoadResult r = loadMap(dir / "map.inf");
    EXPECT_TRUE(r.rejected);
    EXPECT_EQ(r.message, kInfReadError);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadMapOddFile, ::testing::ValuesIn(kOddFiles), testing_support::RowName());

struct RejectCase {
    const char* name;
    std::string inf;
    const char* message;
};

const RejectCase kRejectCases[] = {
    {"FewerThanNineLines", kHead + "2\r\n2\r\n0\r\n0\r\n", kInfReadError},
    {"NoLevels", kHead + "2\r\n2\r\n0\r\n0\r\n0\r\n0 0 768 768 768 768\r\n", kInfReadError},
    {"NegativeLevelCount", kHead + "2\r\n2\r\n0\r\n0\r\n-1\r\n0 0 768 768 768 768\r\n", kInfReadError},
    {"MoreBlocksThanTheFileHolds", kHead + "2\r\n2\r\n0\r\n0\r\n2000000000\r\n0 0 768 768 768 768\r\n",
     kInfReadError},
    {"BlockThatDoesNotScan", kHead + "2\r\n2\r\n0\r\n0\r\n1\r\n0 0 768 x 768 768\r\n", kInfReadError},
    {"BlockCutShort", kHead + "2\r\n2\r\n0\r\n0\r\n1\r\n0 0 768 768 768\r\n", kInfReadError},
    {"NegativeMapSize", kHead + "2\r\n2\r\n0\r\n0\r\n1\r\n0 0 768 768 -768 768\r\n", kInfReadError},
    {"OneNodeAcross", kHead + "1\r\n2\r\n0\r\n0\r\n1\r\n0 0 768 768 768 768\r\n", kGridReadError},
    {"NoNodesUp", kHead + "2\r\nnone\r\n0\r\n0\r\n1\r\n0 0 768 768 768 768\r\n", kGridReadError},
    {"AbsurdGrid", kHead + "100000\r\n100000\r\n0\r\n0\r\n1\r\n0 0 768 768 768 768\r\n", kGridReadError},
    // Pyramids the view cannot show: sizes whose sums leave 32 bits, sheet steps of zero or less,
    // and steps so small that one view would need hundreds of thousands of sheets.
    {"NegativeOverlapBesideTheLargestWidth",
     kHead + "2\r\n2\r\n-5\r\n0\r\n1\r\n0 0 2147483647 768 2147483647 768\r\n", kInfReadError},
    {"WidthBeyondTheLimit", kHead + "2\r\n2\r\n0\r\n0\r\n1\r\n0 0 768 768 16777217 768\r\n", kInfReadError},
    {"OverlapAsWideAsTheSheet", kHead + "2\r\n2\r\n768\r\n0\r\n1\r\n0 0 768 768 768 768\r\n", kInfReadError},
    {"OverlapBeyondTheSheetOfTheSecondLevel",
     kHead + "2\r\n2\r\n0\r\n30\r\n2\r\n0 0 768 768 768 768\r\n0 0 768 20 1536 1536\r\n", kInfReadError},
    {"OnePixelSheetStep", kHead + "2\r\n2\r\n99\r\n99\r\n1\r\n99 69 100 100 10000 7000\r\n", kInfReadError},
    {"SheetLargerThanAnImage", kHead + "2\r\n2\r\n0\r\n0\r\n1\r\n0 0 16384 8193 16384 8193\r\n",
     kInfReadError},
    {"EmptyMap", kHead + "2\r\n2\r\n0\r\n0\r\n1\r\n0 0 768 768 0 768\r\n", kInfReadError},
    // The largest sheets overlapping by half: nine of them for one view, 576 MiB held; long ones
    // overlapping a little: twelve for one view.
    {"LargestSheetsOverlappingByHalf", kHead + "2\r\n2\r\n4096\r\n4096\r\n1\r\n9 9 8192 8192 40960 40960\r\n",
     kInfReadError},
    {"SixteenTimesLongerSheets", kHead + "2\r\n2\r\n10\r\n10\r\n1\r\n9 9 65535 1024 655350 10240\r\n",
     kInfReadError},
};

class LoadMapRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(LoadMapRejects, WithTheScopesMessage) {
    TempDir dir;
    const MapLoadResult r = loadMap(writePyramid(dir, GetParam().inf, "0 0 37 55\r\n"));
    EXPECT_TRUE(r.rejected);
    EXPECT_EQ(r.message, GetParam().message);
    EXPECT_FALSE(r.gridRead);
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadMapRejects, ::testing::ValuesIn(kRejectCases),
                         testing_support::RowName());

// Pyramids at the edges of what a view may hold.
struct AcceptCase {
    const char* name;
    std::string inf;
};

const AcceptCase kAcceptCases[] = {
    // 100-pixel sheets without overlap: 43 x 43 sheets cover a 4096-pixel view.
    {"SmallSheets", kHead + "2\r\n2\r\n0\r\n0\r\n1\r\n99 69 100 100 10000 7000\r\n"},
    // Four of the largest sheets for one view, 256 MiB.
    {"LargestSheetsOverlappingByLessThanHalf",
     kHead + "2\r\n2\r\n4095\r\n4095\r\n1\r\n9 9 8192 8192 40960 40960\r\n"},
    // Eight for one view, 512 MiB.
    {"EightTimesLongerSheets", kHead + "2\r\n2\r\n16\r\n16\r\n1\r\n9 9 32768 2048 327680 20480\r\n"},
};

class LoadMapAccepts : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(LoadMapAccepts, WithinTheViewLimits) {
    TempDir dir;
    const MapLoadResult r = loadMap(writePyramid(dir, GetParam().inf, gridText(2, 2)));
    EXPECT_FALSE(r.rejected) << r.message;
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadMapAccepts, ::testing::ValuesIn(kAcceptCases),
                         testing_support::RowName());

TEST(LoadMap, MissingInfFileIsRejected) {
    TempDir dir;
    const MapLoadResult r = loadMap(dir / "none.inf");
    EXPECT_TRUE(r.rejected);
    EXPECT_EQ(r.message, kInfReadError);
}

TEST(FirstViewOffset, CentresALargerMapAndKeepsASmallerOneAtZero) {
    EXPECT_EQ(firstViewOffset(1000, 751), 124);
    EXPECT_EQ(firstViewOffset(751, 751), 0);
    EXPECT_EQ(firstViewOffset(500, 751), 0);
}

} // namespace
} // namespace georef

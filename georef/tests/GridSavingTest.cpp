/*
 * Tests saving a fitted georeference grid in three layers: savedGridText formats the nodes,
 * rewrittenInfText puts new node counts into the InfFile text, and saveGrid writes both files
 * beside the InfFile that loadMap read. The round-trip tests write a generator pyramid into a
 * TempDir, load it, replace the grid in the returned MapState, save, and load again. The failure
 * tests make the save fail partway and then check that the old InfFile and grid.dat are byte for
 * byte as before, with no third file left.
 */
#include "georef/core/GridSaving.h"
#include "georef/core/MapLoading.h"

#include "common/PyramidFiles.h"
#include "platform/vcl/Errors.h"
#include "testing/FileSizeLimit.h"
#include "testing/NumericLocale.h"
#include "testing/ReadOnlyFolder.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

namespace georef {
namespace {

using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Node (0, 0) is set apart from the rest (104.123456 + i, 56.8571428571429 + j) so that the
// expected text shows a whole value printed as "7" and a small one in exponent form, "1e-05".
MapState grid3x2() {
    MapState s;
    s.LevelCount = 1;
    s.MapWidth = {1000};
    s.MapHeight = {500};
    s.NodesX = 3;
    s.NodesY = 2;
    s.GridLon = NodeArray(3, 2);
    s.GridLat = NodeArray(3, 2);
    for (std::int32_t i = 0; i < 3; ++i) {
        for (std::int32_t j = 0; j < 2; ++j) {
            s.GridLon(i, j) = 104.123456 + i;
            s.GridLat(i, j) = 56.8571428571429 + j;
        }
    }
    s.GridLon(0, 0) = 7.0;
    s.GridLat(0, 0) = 0.00001;
    return s;
}

// Each node is "i j lon lat " with a trailing blank and CR LF, i outer and j inner; 15 significant
// digits keep all of 56.8571428571429 and of 104.123456.
TEST(SavedGridText, ListsEveryNodeXOuterWithFifteenDigits) {
    EXPECT_EQ(savedGridText(grid3x2()), "0 0 7 1e-05 \r\n"
                                        "0 1 104.123456 57.8571428571429 \r\n"
                                        "1 0 105.123456 56.8571428571429 \r\n"
                                        "1 1 105.123456 57.8571428571429 \r\n"
                                        "2 0 106.123456 56.8571428571429 \r\n"
                                        "2 1 106.123456 57.8571428571429 \r\n");
}

// A generator's InfFile: ten lines with CR LF.
const std::string kGeneratorInf = "demo 10000\r\ndemoA\r\n37.6\r\n55.7\r\n4\r\n3\r\n0\r\n0\r\n1\r\n"
                                  "2 1 768 768 2304 1536\r\n";

// Lines five and six hold the node counts, 4 and 3 here; they become 17 and 33, and every other
// byte, CR LF included, is copied.
TEST(RewrittenInfText, ReplacesLinesFiveAndSixOnly) {
    EXPECT_EQ(rewrittenInfText(kGeneratorInf, 17, 33),
              "demo 10000\r\ndemoA\r\n37.6\r\n55.7\r\n17\r\n33\r\n0\r\n0\r\n1\r\n"
              "2 1 768 768 2304 1536\r\n");
}

// A lone LF also ends a line, so "1\n2" is lines three and four, and the 4 and 3 after it are the
// ones replaced by 9 and 5; the last line has no line end and gets none.
TEST(RewrittenInfText, LongFirstLinesDoNotShiftTheReplacedLines) {
    const std::string name(150, 'n');
    const std::string prefix(120, 'p');
    const std::string inf = name + " 1000\r\n" + prefix + "\r\n1\n2\r\n4\r\n3\r\n0\r\n0\r\n1\r\n1 2 3 4 5 6";
    EXPECT_EQ(rewrittenInfText(inf, 9, 5),
              name + " 1000\r\n" + prefix + "\r\n1\n2\r\n9\r\n5\r\n0\r\n0\r\n1\r\n1 2 3 4 5 6");
}

// "a\r\nb" has two lines, so b gets its CR LF, lines three and four are added empty, and the
// counts follow on lines five and six.
TEST(RewrittenInfText, ShortFileGetsTheMissingLines) {
    EXPECT_EQ(rewrittenInfText("a\r\nb", 2, 3), "a\r\nb\r\n\r\n\r\n2\r\n3\r\n");
}

// The pyramid has 4 x 3 nodes and one block of a 2304 x 1536 map; grid.dat lists the 12 nodes with
// x outer.
std::filesystem::path writeGeneratorPyramid(const TempDir& dir) {
    writeFile(dir / "demoA.inf", kGeneratorInf);
    std::vector<common::GridNode> nodes;
    for (std::int32_t x = 0; x < 4; ++x) {
        for (std::int32_t y = 0; y < 3; ++y) {
            nodes.push_back({x, y, 37.25 + 0.01 * x, 55.5 + 0.005 * y});
        }
    }
    common::WriteGridFile(dir / "grid.dat", nodes);
    return dir / "demoA.inf";
}

TEST(SaveGrid, LoadingAfterSavingGivesTheSavedGridBack) {
    TempDir dir;
    MapLoadResult first = loadMap(writeGeneratorPyramid(dir));
    ASSERT_FALSE(first.rejected);
    // A fitted grid of other counts, with values finer than a thousandth of a degree.
    MapState& s = first.state;
    // Counts other than the file's 4 x 3, so the save has to rewrite lines five and six and can't
    // just keep the InfFile.
    s.NodesX = 5;
    s.NodesY = 2;
    s.GridLon = NodeArray(5, 2);
    s.GridLat = NodeArray(5, 2);
    for (std::int32_t i = 0; i < 5; ++i) {
        for (std::int32_t j = 0; j < 2; ++j) {
            s.GridLon(i, j) = 104.12345678901234 + 0.0001234567 * i;
            s.GridLat(i, j) = -56.857142857142854 + 0.0002 * j;
        }
    }
    saveGrid(s);

    const std::string inf = readFile(dir / "demoA.inf");
    // Only the two count lines differ from kGeneratorInf.
    EXPECT_EQ(inf,
              "demo 10000\r\ndemoA\r\n37.6\r\n55.7\r\n5\r\n2\r\n0\r\n0\r\n1\r\n2 1 768 768 2304 1536\r\n");
    const MapLoadResult again = loadMap(dir / "demoA.inf");
    ASSERT_FALSE(again.rejected);
    EXPECT_TRUE(again.gridRead);
    EXPECT_EQ(again.state.NodesX, 5);
    EXPECT_EQ(again.state.NodesY, 2);
    // Five nodes across the 2304-pixel map make four cells: 2304 / 4 = 576.
    EXPECT_EQ(again.state.GridCellW, 2304 / 4);
    for (std::int32_t i = 0; i < 5; ++i) {
        for (std::int32_t j = 0; j < 2; ++j) {
            // Fifteen significant digits of 104.123... leave twelve decimals, so the rounding
            // error stays under 5e-13, within the 1e-12 allowed.
            EXPECT_NEAR(again.state.GridLon(i, j), s.GridLon(i, j), 1e-12);
            EXPECT_NEAR(again.state.GridLat(i, j), s.GridLat(i, j), 1e-12);
        }
    }
    // Nothing else is left beside the files.
    std::size_t files = 0;
    // Exactly two entries, demoA.inf and grid.dat, means no temporary file of the save is left
    // behind.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++files;
    }
    EXPECT_EQ(files, 2u);
}

// Loading and saving under the users' locale (decimal ",") gives the bytes of the C locale.
TEST(SaveGrid, UnderTheUsersLocaleWritesTheFilesOfTheCLocale) {
    // Returns an empty vector when the locale can't be set, which the callers read as "skip".
    const auto loadAndSave = [](const char* locale) {
        testing_support::NumericLocale numbers(locale);
        std::vector<std::string> files;
        if (!numbers.ok()) {
            return files;
        }
        TempDir dir;
        MapLoadResult loaded = loadMap(writeGeneratorPyramid(dir));
        EXPECT_FALSE(loaded.rejected);
        MapState& s = loaded.state;
        for (std::int32_t i = 0; i < s.NodesX; ++i) {
            for (std::int32_t j = 0; j < s.NodesY; ++j) {
                s.GridLon(i, j) += -3.1996953 + 0.00005 * i;
                s.GridLat(i, j) *= 1.0000000123;
            }
        }
        saveGrid(s);
        files = {readFile(dir / "demoA.inf"), readFile(dir / "grid.dat")};
        return files;
    };
    const std::vector<std::string> underC = loadAndSave("C");
    ASSERT_EQ(underC.size(), 2u);
    // Node (0, 0) starts at 37.25 and 55.5: 37.25 - 3.1996953 = 34.0503047 and 55.5 * 1.0000000123
    // = 55.50000068265, written with a decimal point.
    EXPECT_EQ(underC[1].substr(0, 36), "0 0 34.0503047 55.50000068265 \r\n0 1 ");
    const std::vector<std::string> underUsers = loadAndSave(testing_support::kUsersLocale);
    if (underUsers.empty()) {
        GTEST_SKIP() << testing_support::kUsersLocale << " is not generated on this machine";
    }
    // The files saved under the comma locale must equal the C locale's byte for byte.
    EXPECT_EQ(underUsers[0], underC[0]) << "InfFile";
    EXPECT_EQ(underUsers[1], underC[1]) << "grid.dat";
}

TEST(SaveGrid, InfFileRemovedSinceTheLoadWritesNothing) {
    TempDir dir;
    MapLoadResult r = loadMap(writeGeneratorPyramid(dir));
    ASSERT_FALSE(r.rejected);
    const std::string gridBefore = readFile(dir / "grid.dat");
    std::filesystem::remove(dir / "demoA.inf");
    // The save fails before grid.dat is touched, so the old grid stays.
    EXPECT_THROW(saveGrid(r.state), platform::vcl::FileError);
    EXPECT_EQ(readFile(dir / "grid.dat"), gridBefore);
}

TEST(SaveGrid, UnwritableFolderLeavesTheOldFilesWhole) {
    TempDir dir;
    MapLoadResult r = loadMap(writeGeneratorPyramid(dir));
    ASSERT_FALSE(r.rejected);
    const std::string gridBefore = readFile(dir / "grid.dat");
    // runWithReadOnlyFolder runs the save with the folder unwritable; the error is caught as the
    // broader platform::vcl::Exception.
    EXPECT_THROW(testing_support::runWithReadOnlyFolder(dir.path(), [&] { saveGrid(r.state); }),
                 platform::vcl::Exception);
    EXPECT_EQ(readFile(dir / "grid.dat"), gridBefore);
    EXPECT_EQ(readFile(dir / "demoA.inf"), kGeneratorInf);
}

// A save that fails on either file, the second one included, leaves the old pair byte for byte.
struct FailedSaveCase {
    const char* name;
    std::int32_t nodes;      // per side of the saved grid
    std::size_t infTrailing; // bytes after the InfFile's last line, copied by the rewrite
};

// With the 8192-byte limit, 200 x 200 nodes make a grid.dat far larger, while 2 x 2 nodes make a
// small grid.dat beside an InfFile whose 20000 copied trailing blanks overflow it.
const FailedSaveCase kFailedSaves[] = {
    {"GridOverTheLimit", 200, 0},
    {"InfFileOverTheLimit", 2, 20000},
};

class FailedSave : public ::testing::TestWithParam<FailedSaveCase> {};

TEST_P(FailedSave, LeavesBothOldFilesByteIdentical) {
    TempDir dir;
    const std::filesystem::path infPath = writeGeneratorPyramid(dir);
    // The trailing blanks go in before the load, so the rewrite copies them from the file it
    // reads.
    writeFile(infPath, kGeneratorInf + std::string(GetParam().infTrailing, ' '));
    MapLoadResult r = loadMap(infPath);
    ASSERT_FALSE(r.rejected);
    const std::string gridBefore = readFile(dir / "grid.dat");
    const std::string infBefore = readFile(infPath);
    MapState& s = r.state;
    s.NodesX = s.NodesY = GetParam().nodes;
    s.GridLon = NodeArray(s.NodesX, s.NodesY);
    s.GridLat = NodeArray(s.NodesX, s.NodesY);
    {
        // The limit lives only inside this block, so the files are read back without it.
        const testing_support::FileSizeLimit limit(8192);
        EXPECT_THROW(saveGrid(s), platform::vcl::FileCreateError);
    }
    EXPECT_EQ(readFile(dir / "grid.dat"), gridBefore);
    EXPECT_EQ(readFile(infPath), infBefore);
    // Two entries only: a failed save leaves no partial file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedSave, ::testing::ValuesIn(kFailedSaves), testing_support::RowName());

} // namespace
} // namespace georef

/*
 * Writes the pyramid's description and grid files into a temporary folder and compares their
 * bytes. It then checks that a write into a missing folder throws without leaving anything, and
 * that a write replaces an older, longer file.
 */
#include "common/PyramidFiles.h"
#include "platform/vcl/Errors.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using testing_support::readFile;
using testing_support::TempDir;

common::InfFile threeByTwo() {
    common::InfFile f;
    f.Name = "Карта области";
    f.ZoomCode = "10000";
    f.SheetPrefix = "demoA";
    f.ViewCenterX = 37.6173;
    f.ViewCenterY = 55.755826;
    f.NodesX = 4;
    f.NodesY = 3;
    // 2304 and 1536 are three and two times 768, and NodesX and NodesY are one more than three and
    // two.
    f.Blocks.push_back({2, 1, 768, 768, 2304, 1536});
    return f;
}

TEST(InfFile, ThreeByTwoScaleByteForByte) {
    TempDir dir;
    common::WriteInfFile(dir / "demoA.inf", threeByTwo());
    // The name and the zoom code share the first line, with the name given as the bytes the file
    // holds; every line ends in CR LF.
    const std::string expected = "\xCA\xE0\xF0\xF2\xE0 \xEE\xE1\xEB\xE0\xF1\xF2\xE8 10000\r\n"
                                 "demoA\r\n37.6173\r\n55.755826\r\n4\r\n3\r\n0\r\n0\r\n1\r\n"
                                 "2 1 768 768 2304 1536\r\n";
    EXPECT_EQ(readFile(dir / "demoA.inf"), expected);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary left";
}

TEST(GridFile, NodesXOuterYInner) {
    std::vector<common::GridNode> nodes;
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 3; ++y) {
            // Node (3, 2) gets 37.25 + 0.03 and 55.5 + 0.01, which print at 15 significant digits
            // as 37.28 and 55.51.
            nodes.push_back({x, y, 37.25 + x * 0.01, 55.5 + y * 0.005});
        }
    }
    TempDir dir;
    common::WriteGridFile(dir / "grid.dat", nodes);
    const std::string text = readFile(dir / "grid.dat");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 12);
    EXPECT_EQ(text.substr(0, 16), "0 0 37.25 55.5\r\n");
    EXPECT_NE(text.find("\r\n3 2 37.28 55.51\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(PyramidFiles, MissingFolderGivesCannotCreateAndLeavesNothing) {
    TempDir dir;
    const auto target = dir / "absent" / "grid.dat";
    try {
        common::WriteGridFile(target, {{0, 0, 1, 2}});
        FAIL() << "no error";
    } catch (const platform::vcl::FileCreateError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Cannot create file " + target.string() + ": " +
                      std::make_error_code(std::errc::no_such_file_or_directory).message());
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(PyramidFiles, ReplacesAnExistingFile) {
    TempDir dir;
    testing_support::writeFile(dir / "grid.dat", std::string(1000, 'x'));
    common::WriteGridFile(dir / "grid.dat", {{0, 0, 1, 2}});
    // All of the old 1000 bytes are gone; nothing is left after the new line.
    EXPECT_EQ(readFile(dir / "grid.dat"), "0 0 1 2\r\n");
}

} // namespace

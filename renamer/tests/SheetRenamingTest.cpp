#include "renamer/core/SheetRenaming.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <set>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using renamer::RenameBlock;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

RenameBlock block(const TempDir& dir, int xFrom, int xTo, int yFrom, int yTo, int newX, int newY) {
    RenameBlock b;
    b.oldPrefix = (dir / "old").string();
    b.newPrefix = (dir / "new").string();
    b.extension = "gif";
    b.xFrom = xFrom;
    b.xTo = xTo;
    b.yFrom = yFrom;
    b.yTo = yTo;
    b.newXFrom = newX;
    b.newYFrom = newY;
    return b;
}

TEST(RenamePlan, ColumnByColumnFromTheBottomRowUp) {
    RenameBlock b{"a", "b", "png", 9, 10, -1, 0, 100, 5};
    std::vector<std::pair<std::string, std::string>> pairs;
    renamer::forEachRenamePair(
        b, [&](const renamer::RenamePair& p) { pairs.emplace_back(p.oldName, p.newName); });
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a_09_0-1.png", "b_100_05.png"},
        {"a_09_00.png", "b_100_06.png"},
        {"a_10_0-1.png", "b_101_05.png"},
        {"a_10_00.png", "b_101_06.png"},
    };
    EXPECT_EQ(pairs, expected);
}

TEST(RenamePlan, EmptyRangesAndTheLargestIndexEnd) {
    int visits = 0;
    auto count = [&](const renamer::RenamePair&) { ++visits; };
    renamer::forEachRenamePair({"a", "b", "gif", 5, 4, 0, 3, 0, 0}, count);
    renamer::forEachRenamePair({"a", "b", "gif", 0, 3, 2, 1, 0, 0}, count);
    EXPECT_EQ(visits, 0);
    const int max = std::numeric_limits<int>::max();
    renamer::forEachRenamePair({"a", "b", "gif", max, max, max - 1, max, 0, max}, count);
    EXPECT_EQ(visits, 1) << "the second row's new index would leave 32 bits";
}

TEST(RenameRun, RenamesExistingFilesAndSkipsMissingOnes) {
    TempDir dir;
    writeFile(dir / "old_00_00.gif", "a");
    writeFile(dir / "old_01_01.gif", "b");
    const auto summary = renamer::renameBlock(block(dir, 0, 1, 0, 1, 10, 20));
    EXPECT_EQ(summary.renamed, 2);
    EXPECT_EQ(summary.missing, 2);
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"new_10_20.gif", "new_11_21.gif"}));
    EXPECT_EQ(readFile(dir / "new_11_21.gif"), "b");
}

TEST(RenameRun, ShiftOntoItselfMovesOnlyTheTopFileOfEachColumn) {
    TempDir dir;
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 3; ++y) {
            writeFile(dir / ("old_0" + std::to_string(x) + "_0" + std::to_string(y) + ".gif"),
                      std::to_string(x) + std::to_string(y));
        }
    }
    RenameBlock b = block(dir, 0, 1, 0, 2, 0, 1);
    b.newPrefix = b.oldPrefix;
    renamer::renameBlock(b);
    // (y 0 -> 1) and (1 -> 2) fail because their targets exist; only (2 -> 3) moves.
    EXPECT_EQ(filesIn(dir.path()),
              (std::set<std::string>{"old_00_00.gif", "old_00_01.gif", "old_00_03.gif", "old_01_00.gif",
                                     "old_01_01.gif", "old_01_03.gif"}));
    EXPECT_EQ(readFile(dir / "old_00_01.gif"), "01");
    EXPECT_EQ(readFile(dir / "old_00_03.gif"), "02");
}

TEST(RenameRun, AnExistingTargetIsNeverReplaced) {
    TempDir dir;
    writeFile(dir / "old_00_00.gif", "source");
    writeFile(dir / "new_00_00.gif", "keep me");
    const auto summary = renamer::renameBlock(block(dir, 0, 0, 0, 0, 0, 0));
    EXPECT_EQ(summary.failed, 1);
    EXPECT_EQ(readFile(dir / "old_00_00.gif"), "source");
    EXPECT_EQ(readFile(dir / "new_00_00.gif"), "keep me");
}

TEST(RenameRun, EqualNamesLeaveTheFileAlone) {
    TempDir dir;
    writeFile(dir / "old_03_04.gif", "same");
    RenameBlock b = block(dir, 3, 3, 4, 4, 3, 4);
    b.newPrefix = b.oldPrefix;
    renamer::renameBlock(b);
    EXPECT_EQ(readFile(dir / "old_03_04.gif"), "same");
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);
}

TEST(RenameRun, NewPrefixInAnotherFolderMovesTheFile) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    writeFile(dir / "old_00_00.gif", "x");
    RenameBlock b = block(dir, 0, 0, 0, 0, 5, 5);
    b.newPrefix = (dir / "sub" / "moved").string();
    renamer::renameBlock(b);
    EXPECT_EQ(readFile(dir / "sub" / "moved_05_05.gif"), "x");
    EXPECT_FALSE(fs::exists(dir / "old_00_00.gif"));
}

TEST(RenameRun, AcrossFileSystemsCopiesThenRemoves) {
    TempDir dir;
    const fs::path shm = "/dev/shm";
    struct stat a {};
    struct stat b {};
    if (::stat(dir.path().c_str(), &a) != 0 || ::stat(shm.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system to move to";
    }
    const fs::path target = shm / ("mptest-moved-" + std::to_string(::getpid()) + ".gif");
    fs::remove(target);
    writeFile(dir / "old_00_00.gif", std::string(200000, 'z'));
    EXPECT_EQ(renamer::moveFileNoReplace((dir / "old_00_00.gif").string(), target.string()),
              renamer::RenameOutcome::Renamed);
    EXPECT_EQ(readFile(target), std::string(200000, 'z'));
    EXPECT_FALSE(fs::exists(dir / "old_00_00.gif"));
    writeFile(dir / "again.gif", "other");
    EXPECT_EQ(renamer::moveFileNoReplace((dir / "again.gif").string(), target.string()),
              renamer::RenameOutcome::Failed);
    EXPECT_EQ(readFile(target).size(), 200000u) << "existing target kept";
    EXPECT_TRUE(fs::exists(dir / "again.gif"));
    fs::remove(target);
}

TEST(RenameRun, FoldersAreNotSheets) {
    TempDir dir;
    fs::create_directory(dir / "old_00_00.gif");
    EXPECT_EQ(renamer::moveFileNoReplace((dir / "old_00_00.gif").string(), (dir / "x.gif").string()),
              renamer::RenameOutcome::Missing);
}

} // namespace

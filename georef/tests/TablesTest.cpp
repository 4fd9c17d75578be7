/*
 * Tests the georeferencing tables against real files in a temporary folder that the table-making
 * script fills before each fixture test. One helper runs that script and turns its exit status
 * into a number, and another opens the tables in a forked child and passes back any failure text
 * through a pipe. The tests cover what survives a close and reopen, the script's refusal to
 * replace existing tables, the lock against a second process, a missing table file, and a table
 * file that lacks a required field.
 */
#include "georef/core/Tables.h"

#include "testing/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace georef {
namespace {

using testing::HasSubstr;

// Runs the tables maker on a folder; returns its exit status.
int makeTables(const std::filesystem::path& folder) {
    const std::string command = "bash '" +
                                (testing_support::sourceDir() / "scripts/make-georef-tables").string() +
                                "' '" + folder.string() + "' >/dev/null 2>&1";
    // std::system returns a wait status, not the exit code, so it is decoded here; a shell killed
    // by a signal gives -1.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The text of the failure of opening the tables in another process, or "" when they opened.
std::string openInAnotherProcess(const std::filesystem::path& folder) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return "pipe failed";
    }
    // The child opens the tables in a separate process, so the parent's open tables count as
    // another program's.
    const pid_t pid = fork();
    if (pid == 0) {
        // The child only writes, so it closes the read end.
        close(pipeFds[0]);
        std::string message;
        try {
            Tables tables(folder);
            tables.open();
        } catch (const std::exception& e) {
            message = e.what();
        }
        (void)!write(pipeFds[1], message.data(), message.size());
        // _exit leaves the child without running the test framework's exit handlers and
        // destructors.
        _exit(0);
    }
    // The parent must close its write end, or read would never see end of file and the loop would
    // block.
    close(pipeFds[1]);
    std::string message;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        message.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipeFds[0]);
    // Reaps the child after the pipe drains.
    waitpid(pid, nullptr, 0);
    return message;
}

// Appends one tie-point row and posts it. The values go in as given, with no range check.
void addTiePoint(platform::dataset::Table& t, int id, int x, int y, double lon, double lat) {
    t.append();
    t.setInteger("ID", id);
    t.setInteger("AbsPixelX", x);
    t.setInteger("AbsPixelY", y);
    t.setFloat("DX", lon);
    t.setFloat("DY", lat);
    t.post();
}

class TablesTest : public testing::Test {
protected:
    // Each fixture test starts from freshly made tables, and the script must succeed on the empty
    // folder.
    void SetUp() override { ASSERT_EQ(makeTables(dir.path()), 0); }
    testing_support::TempDir dir;
};

TEST_F(TablesTest, ARunStartsWithAnEmptyRouteAndKeepsTheTiePoints) {
    {
        Tables tables(dir.path());
        tables.open();
        addTiePoint(tables.Table1, 1, 1000, 500, 37.0251, 55.00912);
        // Pixels outside the map, negative or too large, are stored and read back unchanged.
        addTiePoint(tables.Table1, 2, -3, 40000, 37.5, 55.5);
        tables.Table2.append();
        tables.Table2.setInteger("VehicleID", 1);
        tables.Table2.setInteger("GMTime", -1);
        tables.Table2.post();
        tables.close();
    }
    Tables tables(dir.path());
    tables.open();
    // A row was posted to Table2 before the close, yet it reads empty after reopening.
    EXPECT_TRUE(tables.Table2.isEmpty());
    const auto points = readTiePoints(tables.Table1);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].ID, 1);
    EXPECT_EQ(points[1].AbsPixelX, -3);
    EXPECT_EQ(points[1].AbsPixelY, 40000);
    EXPECT_DOUBLE_EQ(points[0].DX, 37.0251);
    EXPECT_DOUBLE_EQ(points[0].DY, 55.00912);
    // Without a calculation callback the calculated fields read as 0, as before a map is loaded.
    tables.Table1.first();
    EXPECT_EQ(tables.Table1.asInteger("Error"), 0);
}

TEST_F(TablesTest, TheMakerNeverOverwritesTables) {
    {
        Tables tables(dir.path());
        tables.open();
        addTiePoint(tables.Table1, 1, 1, 2, 3.0, 4.0);
        tables.close();
    }
    EXPECT_EQ(makeTables(dir.path()), 3);
    std::filesystem::remove(dir / "data.db");
    EXPECT_EQ(makeTables(dir.path()), 3) << "one existing table is enough to refuse";
    EXPECT_FALSE(std::filesystem::exists(dir / "data.db"));
    // Opens the tie-point file directly; one record shows the script left it alone.
    platform::dataset::Table tiers(dir / "tiers.DB", kTiePointTable, tiePointFields());
    tiers.open();
    EXPECT_EQ(tiers.recordCount(), 1);
}

TEST_F(TablesTest, ASecondProgramInTheSameFolderFailsAtStart) {
    Tables tables(dir.path());
    tables.open();
    const std::string message = openInAnotherProcess(dir.path());
    EXPECT_THAT(message, HasSubstr("data.db"));
    EXPECT_THAT(message, HasSubstr("in use by another program"));
    tables.close();
    // Once the first process closes, the lock is gone.
    EXPECT_EQ(openInAnotherProcess(dir.path()), "");
}

TEST_F(TablesTest, AMissingTableFailsNamingItAndReleasesTheOther) {
    std::filesystem::remove(dir / "tiers.DB");
    Tables tables(dir.path());
    EXPECT_THAT([&] { tables.open(); },
                testing::ThrowsMessage<platform::dataset::DatasetError>(HasSubstr("tiers.DB")));
    // The route table opened first must be closed again when the tie-point table fails.
    EXPECT_FALSE(tables.Table2.active());
    // Opening does not create the missing file.
    EXPECT_FALSE(std::filesystem::exists(dir / "tiers.DB"));
    ASSERT_EQ(makeTables(dir.path()), 3) << "data.db is still there";
}

TEST(TablesFields, FileWithoutAStoredFieldIsRefused) {
    testing_support::TempDir dir;
    // A route table made by hand that forgot the course.
    const std::string command =
        "sqlite3 '" + (dir / "data.db").string() +
        "' 'CREATE TABLE data (VehicleID, GMTime, PositionX, PositionY, PixelX, PixelY)'";
    // Needs the sqlite3 command-line tool on the path.
    ASSERT_EQ(std::system(command.c_str()), 0);
    platform::dataset::Table table2(dir / "data.db", kRouteTable, routePointFields());
    EXPECT_THAT([&] { table2.open(); }, testing::ThrowsMessage<platform::dataset::DatasetError>(
                                            HasSubstr("field 'Course' not found")));
}

} // namespace
} // namespace georef

/*
 * Tests the sheet renamer's core: the order and bounds of the pairs forEachRenamePair visits, how
 * renameBlock counts renamed, missing and failed files without overwriting any, and how
 * moveFileNoReplace behaves within and across file systems. The cross-file-system cases use
 * /dev/shm when it is on another device than the temporary folder and are skipped otherwise. A
 * forked child killed by a file size limit shows what a move cut short leaves behind. The sweep
 * tests show which leftover copies a run or an atomic write removes. Entries that are not regular
 * files run as a parameterised suite.
 */
#include "renamer/core/SheetRenaming.h"
#include "platform/vcl/AtomicFile.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using renamer::RenameBlock;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Collects entry names as a sorted set, so expectations compare whole folder contents whatever
// order the listing gives.
std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Backdates the modification time by one hour, so a sweep treats the file as a leftover rather
// than as a copy just made.
void makeOld(const fs::path& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// Builds a gif block whose old and new prefixes are "old" and "new" inside the temporary folder;
// the ranges and the new origin come from the arguments.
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
    // Fields in declaration order: x 9..10, y -1..0, new origin (100, 5). Old (9,-1) maps to
    // (100,5); the three-digit index keeps all its digits, and -1 is written as "0-1".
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
    // First xFrom is above xTo, then yFrom is above yTo: both ranges are empty and nothing is
    // visited.
    renamer::forEachRenamePair({"a", "b", "gif", 5, 4, 0, 3, 0, 0}, count);
    renamer::forEachRenamePair({"a", "b", "gif", 0, 3, 2, 1, 0, 0}, count);
    EXPECT_EQ(visits, 0);
    const int max = std::numeric_limits<int>::max();
    // One column at the largest int, rows max-1 and max, new Y from max. Row max-1 maps to new Y
    // max. Row max would need max+1 and is skipped, and the walk still ends there.
    renamer::forEachRenamePair({"a", "b", "gif", max, max, max - 1, max, 0, max}, count);
    EXPECT_EQ(visits, 1) << "the second row's new index would leave 32 bits";
}

TEST(RenameRun, RenamesExistingFilesAndSkipsMissingOnes) {
    TempDir dir;
    writeFile(dir / "old_00_00.gif", "a");
    writeFile(dir / "old_01_01.gif", "b");
    // A 2x2 block with two of four files present: (0,0)->(10,20) and (1,1)->(11,21) are renamed,
    // while (0,1) and (1,0) count as missing.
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
    // The same prefix shifted up one row: because the walk goes from the bottom row up, each lower
    // file finds its target still occupied.
    RenameBlock b = block(dir, 0, 1, 0, 2, 0, 1);
    b.newPrefix = b.oldPrefix;
    renamer::renameBlock(b);
    // (y 0 -> 1) and (1 -> 2) fail because their targets exist; only (2 -> 3) moves.
    EXPECT_EQ(filesIn(dir.path()),
              (std::set<std::string>{"old_00_00.gif", "old_00_01.gif", "old_00_03.gif", "old_01_00.gif",
                                     "old_01_01.gif", "old_01_03.gif"}));
    // Row 1 keeps its own content, which shows the failed move from row 0 did not overwrite it.
    EXPECT_EQ(readFile(dir / "old_00_01.gif"), "01");
    EXPECT_EQ(readFile(dir / "old_00_03.gif"), "02");
}

TEST(RenameRun, AnExistingTargetIsNeverReplaced) {
    TempDir dir;
    writeFile(dir / "old_00_00.gif", "source");
    writeFile(dir / "new_00_00.gif", "keep me");
    // The one pair's target already exists, so the move fails and is counted, and both contents
    // stay as they were.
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
    // Old and new names coincide; afterwards the folder must hold just the one file, with no copy
    // left beside it.
    renamer::renameBlock(b);
    EXPECT_EQ(readFile(dir / "old_03_04.gif"), "same");
    EXPECT_EQ(filesIn(dir.path()).size(), 1u);
}

TEST(RenameRun, NewPrefixInAnotherFolderMovesTheFile) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    writeFile(dir / "old_00_00.gif", "x");
    RenameBlock b = block(dir, 0, 0, 0, 0, 5, 5);
    // A subfolder on the same file system: the file changes folder by a rename, not a copy.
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
    // Skips unless /dev/shm is on a different device than the temporary folder, since only then
    // does the move have to copy.
    if (::stat(dir.path().c_str(), &a) != 0 || ::stat(shm.c_str(), &b) != 0 || a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system to move to";
    }
    // The process id keeps concurrent runs apart in the shared /dev/shm, and any earlier leftover
    // is removed first.
    const fs::path target = shm / ("mptest-moved-" + std::to_string(::getpid()) + ".gif");
    fs::remove(target);
    writeFile(dir / "old_00_00.gif", std::string(200000, 'z'));
    EXPECT_EQ(renamer::moveFileNoReplace((dir / "old_00_00.gif").string(), target.string()),
              renamer::RenameOutcome::Renamed);
    EXPECT_EQ(readFile(target), std::string(200000, 'z'));
    EXPECT_FALSE(fs::exists(dir / "old_00_00.gif"));
    // A second move onto the now existing target must fail and leave both files in place.
    writeFile(dir / "again.gif", "other");
    EXPECT_EQ(renamer::moveFileNoReplace((dir / "again.gif").string(), target.string()),
              renamer::RenameOutcome::Failed);
    EXPECT_EQ(readFile(target).size(), 200000u) << "existing target kept";
    EXPECT_TRUE(fs::exists(dir / "again.gif"));
    // The target lies outside the temporary folder, so it is removed by hand.
    fs::remove(target);
}

// A folder on another file system than the test's temporary folder, or nothing.
class OtherFileSystem {
public:
    // Makes a fresh folder under /dev/shm only when /dev/shm is on another device than from;
    // otherwise m_path stays empty and available() reports false.
    explicit OtherFileSystem(const fs::path& from) {
        std::string pattern = "/dev/shm/mptest-XXXXXX";
        struct stat a {};
        struct stat b {};
        if (::stat(from.c_str(), &a) == 0 && ::stat("/dev/shm", &b) == 0 && a.st_dev != b.st_dev &&
            ::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    // Removes the folder and all it holds; the error code overload keeps a failed removal from
    // throwing out of the destructor.
    ~OtherFileSystem() {
        std::error_code ec;
        fs::remove_all(m_path, ec);
    }
    // Not copyable: two owners would both remove the same folder.
    OtherFileSystem(const OtherFileSystem&) = delete;
    OtherFileSystem& operator=(const OtherFileSystem&) = delete;

    bool available() const { return !m_path.empty(); }
    fs::path operator/(const std::string& name) const { return m_path / name; }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

TEST(RenameRun, AMoveKilledMidCopyLeavesTheSourceWholeAndNothingUnderTheNewName) {
    TempDir dir;
    const OtherFileSystem other(dir.path());
    if (!other.available()) {
        GTEST_SKIP() << "no second file system (/dev/shm) to move to";
    }
    // 8 MiB with the first byte of every 4096-byte block set to that block's number (cut to a
    // char), so a copy with blocks misplaced or lost reads back differently.
    std::string content(std::size_t{8} << 20, '\0');
    for (std::size_t k = 0; k < content.size(); k += 4096) {
        content[k] = static_cast<char>(k >> 12);
    }
    writeFile(dir / "old_00_00.gif", content);
    const std::string from = (dir / "old_00_00.gif").string();
    const std::string to = (other / "new_00_00.gif").string();

    // The child is killed by the write that would take its copy past half the file: a file size
    // limit with the signal's own action ends it there, whatever the machine's load.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        // A limit at half the file: the write that would pass 4 MiB raises SIGXFSZ. Its default
        // action ends the process with a core dump, so core size is limited to zero. The default
        // is restored because an ignored SIGXFSZ would turn into a failed write instead of a kill.
        const rlimit half{content.size() / 2, content.size() / 2};
        ::signal(SIGXFSZ, SIG_DFL);
        // If a limit cannot be set, the child exits with 2, which the parent's signal check below
        // rejects.
        if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &half) != 0) {
            ::_exit(2);
        }
        // After the move, _exit skips the exit handlers copied from the parent; only a death by
        // SIGXFSZ counts as the expected outcome.
        renamer::moveFileNoReplace(from, to);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ)
        << "the move was not cut short: " << status;

    // The new name must not exist, and the source must read back byte for byte.
    EXPECT_FALSE(fs::exists(to));
    EXPECT_TRUE(readFile(from) == content) << "source changed";

    // The copy left behind is swept by the project's next atomic write there, once it is old
    // enough to be a leftover rather than a copy about to be locked.
    const std::set<std::string> left = filesIn(other.path());
    // Exactly one leftover, the dotted copy, holding exactly the bytes written up to the limit.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(fs::file_size(other / *left.begin()), content.size() / 2) << "a copy cut short";
    makeOld(other / *left.begin());
    platform::vcl::writeFileAtomically(other / "sheet.gif", "new");
    EXPECT_EQ(filesIn(other.path()), (std::set<std::string>{"sheet.gif"}));

    // The next move of the same file completes.
    EXPECT_EQ(renamer::moveFileNoReplace(from, to), renamer::RenameOutcome::Renamed);
    EXPECT_TRUE(readFile(to) == content);
    EXPECT_FALSE(fs::exists(from));
}

// What a rename within one file system keeps, a move to another keeps too: times to the
// nanosecond, mode bits the umask would clear, and (for root) another user's ownership.
TEST(RenameRun, AMoveAcrossFileSystemsKeepsTimesModeAndOwner) {
    TempDir dir;
    const OtherFileSystem other(dir.path());
    if (!other.available()) {
        GTEST_SKIP() << "no second file system (/dev/shm) to move to";
    }
    const fs::path from = dir / "old_00_00.gif";
    writeFile(from, "sheet");
    // Group write is a bit the umask 022 set below would clear from a new file, so 0664 afterwards
    // shows the mode was copied explicitly.
    ASSERT_EQ(::chmod(from.c_str(), 0664), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only root can give the file another owner, so the ownership checks run only then.
        ASSERT_EQ(::chown(from.c_str(), 65534, 65534), 0);
    }
    // Non-zero nanoseconds catch times copied only to the second or the microsecond.
    const timespec times[2] = {{1000000000, 123456789}, {999999000, 987654321}}; // access, modification
    ASSERT_EQ(::utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
    struct stat before {};
    // Read back after setting, so the comparison uses what the file system actually stored.
    ASSERT_EQ(::stat(from.c_str(), &before), 0);

    // The umask is set for the move alone and restored before any assertion can return early.
    const mode_t oldMask = ::umask(022);
    const auto outcome = renamer::moveFileNoReplace(from.string(), (other / "new_00_00.gif").string());
    ::umask(oldMask);
    ASSERT_EQ(outcome, renamer::RenameOutcome::Renamed);
    struct stat after {};
    ASSERT_EQ(::stat((other / "new_00_00.gif").c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(after.st_atim.tv_nsec, before.st_atim.tv_nsec);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    if (root) {
        EXPECT_EQ(after.st_uid, 65534u);
        EXPECT_EQ(after.st_gid, 65534u);
    }
    EXPECT_EQ(readFile(other / "new_00_00.gif"), "sheet");
}

// A run first removes the copies that killed moves left where its new names go: only old ones of
// the copies' own name pattern that no live move holds locked, and at every run, not once per
// process.
TEST(RenameRun, StartsBySweepingStaleCopiesFromTheNewNamesFolder) {
    TempDir dir;
    fs::create_directory(dir / "to");
    // Writes a copy-like file, aged by an hour when old is true.
    const auto file = [](const fs::path& path, bool old) {
        writeFile(path, "copy");
        if (old) {
            makeOld(path);
        }
    };
    file(dir / "to" / ".~tmp#aaaaaaaa#~", true);  // a killed move's: removed
    file(dir / "to" / ".~tmp#bbbbbbbb#~", false); // young: a move between creating and locking it
    file(dir / "to" / ".~tmp#cccccccc#~", true);  // locked below by a move under way
    file(dir / "to" / ".~tmp#DDDDDDDD#~", true);  // another program's name
    file(dir / "to" / "new.~tmp#eeeeeeee#~", true);
    file(dir / ".~tmp#ffffffff#~", true); // in the old names' folder, which the run does not write
    // Holds an exclusive flock on this copy, as a move under way would, until it is closed below.
    const int live = ::open((dir / "to" / ".~tmp#cccccccc#~").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);

    writeFile(dir / "old_00_00.gif", "a");
    RenameBlock b = block(dir, 0, 0, 0, 0, 0, 0);
    b.newPrefix = (dir / "to" / "new").string();
    // The run sweeps before renaming: only aaaaaaaa goes. bbbbbbbb is young, cccccccc is locked,
    // the uppercase and prefixed names do not match the copies' pattern, and ffffffff is in
    // another folder.
    EXPECT_EQ(renamer::renameBlock(b).renamed, 1);
    EXPECT_EQ(filesIn(dir / "to"),
              (std::set<std::string>{".~tmp#DDDDDDDD#~", ".~tmp#bbbbbbbb#~", ".~tmp#cccccccc#~",
                                     "new.~tmp#eeeeeeee#~", "new_00_00.gif"}));
    EXPECT_TRUE(fs::exists(dir / ".~tmp#ffffffff#~"));

    // The next run sweeps again, also when it finds nothing to rename.
    ::close(live);
    // With the lock released and bbbbbbbb aged, both now qualify for removal.
    makeOld(dir / "to" / ".~tmp#bbbbbbbb#~");
    // The first run already renamed the old file, so this run's one pair is missing, and the sweep
    // still happens.
    EXPECT_EQ(renamer::renameBlock(b).missing, 1);
    EXPECT_EQ(filesIn(dir / "to"),
              (std::set<std::string>{".~tmp#DDDDDDDD#~", "new.~tmp#eeeeeeee#~", "new_00_00.gif"}));
}

// A test row: a name for the row and a function that makes the non-file entry at a path.
struct NotAFileCase {
    const char* name;
    void (*make)(const fs::path&);
};

class RenameNotAFile : public ::testing::TestWithParam<NotAFileCase> {};

TEST_P(RenameNotAFile, CountsAsMissingAndStaysWhereItIs) {
    TempDir dir;
    const OtherFileSystem other(dir.path());
    const fs::path old = dir / "old_00_00.gif";
    GetParam().make(old);
    // The same-file-system target always, plus the other file system's when one is available, so
    // both the rename and the copying move are checked.
    std::vector<fs::path> targets = {dir / "new_00_00.gif"};
    if (other.available()) {
        targets.push_back(other / "new_00_00.gif");
    }
    for (const fs::path& target : targets) {
        EXPECT_EQ(renamer::moveFileNoReplace(old.string(), target.string()), renamer::RenameOutcome::Missing)
            << target;
        // symlink_status makes a dangling link at the target count, and checks the old entry
        // itself rather than what a link points to.
        EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << target;
        EXPECT_TRUE(fs::exists(fs::symlink_status(old)));
    }
    if (other.available()) {
        // No dotted copy was made: the entry was refused before any copying started.
        EXPECT_TRUE(fs::is_empty(other.path())) << "no copy begun";
    }
}

// The link case points at a character device: a link moves only when it leads to a regular file.
const NotAFileCase kNotAFile[] = {
    {"Fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
    {"LinkToADevice", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
    {"Socket",
     [](const fs::path& p) {
         const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         ASSERT_GE(fd, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The path must leave room for the terminating zero, which the zeroed address supplies
         // after the copy.
         ASSERT_LT(p.string().size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, p.c_str(), p.string().size());
         // Binding creates the socket file; closing the descriptor leaves that file behind as the
         // old entry.
         EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         ::close(fd);
     }},
};
INSTANTIATE_TEST_SUITE_P(Cases, RenameNotAFile, ::testing::ValuesIn(kNotAFile), testing_support::RowName());

TEST(RenameRun, FoldersAreNotSheets) {
    TempDir dir;
    // A folder carrying a sheet's name is reported as Missing rather than moved.
    fs::create_directory(dir / "old_00_00.gif");
    EXPECT_EQ(renamer::moveFileNoReplace((dir / "old_00_00.gif").string(), (dir / "x.gif").string()),
              renamer::RenameOutcome::Missing);
}

} // namespace

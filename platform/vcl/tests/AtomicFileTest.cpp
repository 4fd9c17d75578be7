/*
 * Tests the atomic file writer through its public calls. A save must replace the target whole or
 * not at all, and keep the old file's mode and what it may of its owner and group. It must follow
 * or replace symbolic links as asked and leave no temporary behind. Most suites run both with
 * unnamed temporaries and with named ones forced through useNamedTemporariesOnly, which is set
 * back to false afterwards. Cases that need another user, fewer capabilities or failing system
 * calls run in a child process, so the test process keeps its own identity and state.
 */
#include "platform/vcl/AtomicFile.h"
#include "platform/vcl/Errors.h"

#include "testing/ChildProcess.h"
#include "testing/FileSizeLimit.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::vcl::AtomicFile;
using platform::vcl::FileCreateError;
using platform::vcl::writeFileAtomically;
using testing_support::FileSizeLimit;
using testing_support::readFile;
using testing_support::runInChild;
using testing_support::TempDir;
using testing_support::writeFile;

// Sorted names of the folder's direct entries, hidden ones included, so listings compare whatever
// the directory's order.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps only the permission, set-ID and sticky bits. EXPECT is used because ASSERT cannot appear
// in a function that returns a value.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

void makeOld(const fs::path& path) {
    // Both times go an hour back, well past the sweep's one-minute age. AT_SYMLINK_NOFOLLOW ages a
    // link itself rather than its target.
    const timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Each test runs with unnamed temporary files and again as on a file system without them.
class AtomicFileTest : public ::testing::TestWithParam<bool> {
protected:
    // The parameter forces named temporaries; TearDown restores the default so later suites start
    // with it off.
    void SetUp() override { AtomicFile::useNamedTemporariesOnly(GetParam()); }
    void TearDown() override { AtomicFile::useNamedTemporariesOnly(false); }
};

TEST_P(AtomicFileTest, LongNameIsWrittenAndReplacedLeavingNothingElse) {
    TempDir dir;
    // Named temporaries take 16 bytes (6 + 8 + 2) whatever the target's length, so a target this
    // close to the limit must still save.
    const std::string name = std::string(246, 'n') + ".dat"; // 250 bytes, 5 below the limit
    writeFileAtomically(dir / name, "first");
    writeFileAtomically(dir / name, "second");
    EXPECT_EQ(readFile(dir / name), "second");
    // A single entry shows the temporary was renamed into place or removed, not left beside the
    // file.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{name});
}

TEST_P(AtomicFileTest, ReplacedFileKeepsItsModeAndANewOneGetsTheUmask) {
    TempDir dir;
    // Each round sets a new mode on the old file before saving, so each check sees that mode
    // carried over, not one left by the previous round.
    for (const mode_t mode : {0600u, 0755u, 0640u}) {
        writeFile(dir / "kept", "old");
        fs::permissions(dir / "kept", static_cast<fs::perms>(mode));
        writeFileAtomically(dir / "kept", "new");
        EXPECT_EQ(modeOf(dir / "kept"), mode);
        EXPECT_EQ(readFile(dir / "kept"), "new");
    }
    // The umask is changed only around this save and restored at once. The expected 0640 lacks the
    // group-write and other bits that umask 027 removes.
    const mode_t oldMask = ::umask(027);
    writeFileAtomically(dir / "fresh", "x");
    ::umask(oldMask);
    EXPECT_EQ(modeOf(dir / "fresh"), 0640u);
}

TEST_P(AtomicFileTest, SymbolicLinksAreFollowedAndStay) {
    TempDir dir;
    fs::create_directory(dir / "data");
    writeFile(dir / "data" / "real.txt", "old");
    fs::create_symlink("data/real.txt", dir / "link.txt");
    // An absolute link to a relative one, so link.txt's target must be resolved against link.txt's
    // own folder.
    fs::create_symlink(dir / "link.txt", dir / "chain.txt"); // absolute, to a relative link
    // A link whose target does not exist yet; the save must create data/later.txt through it.
    fs::create_symlink("data/later.txt", dir / "dangling.txt");

    writeFileAtomically(dir / "chain.txt", "new");
    writeFileAtomically(dir / "dangling.txt", "made");

    EXPECT_TRUE(fs::is_symlink(dir / "link.txt"));
    EXPECT_TRUE(fs::is_symlink(dir / "chain.txt"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.txt"));
    EXPECT_EQ(readFile(dir / "data" / "real.txt"), "new");
    EXPECT_EQ(readFile(dir / "data" / "later.txt"), "made");
    // No temporary is left in the folder the data was written to either.
    EXPECT_EQ(entries(dir / "data"), (std::vector<std::string>{"later.txt", "real.txt"}));

    // Replaced, not followed: the links give way to files and what they named stays.
    writeFileAtomically(dir / "chain.txt", "own", AtomicFile::Durability::Scratch,
                        AtomicFile::Links::Replace);
    // The other durability setting also gets Links::Replace, so link replacement is checked under
    // both.
    writeFileAtomically(dir / "dangling.txt", "own too", AtomicFile::Durability::ToDisk,
                        AtomicFile::Links::Replace);
    EXPECT_FALSE(fs::is_symlink(dir / "chain.txt"));
    EXPECT_EQ(readFile(dir / "chain.txt"), "own");
    EXPECT_EQ(readFile(dir / "dangling.txt"), "own too");
    // What the links named keeps its content, showing the links were replaced and not written
    // through.
    EXPECT_EQ(readFile(dir / "data" / "real.txt"), "new");
    EXPECT_EQ(readFile(dir / "data" / "later.txt"), "made");
}

TEST_P(AtomicFileTest, WriterKilledMidWriteLeavesTheOldFileAndALaterRunCleansUp) {
    TempDir dir;
    writeFile(dir / "grid.dat", "old grid");
    // The pipe tells the parent that the child has written its data and is waiting. The kill then
    // lands after bytes went out but before any commit.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            AtomicFile file(dir / "grid.dat");
            // A megabyte, the size the failure table uses for a write that is not merely buffered,
            // so bytes reach the temporary before the kill.
            file.write(std::string(std::size_t{1} << 20, 'n'));
            (void)!::write(ready[1], "w", 1);
            ::pause();
        } catch (...) {
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    // SIGKILL gives the writer no chance to clean up, which leaves the kind of leftover the sweep
    // is for.
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(readFile(dir / "grid.dat"), "old grid");
    std::vector<std::string> left = entries(dir.path());
    // Only the unnamed run promises no visible leftover: an unnamed temporary has no directory
    // entry, while a named one stays until swept.
    if (!GetParam()) {
        EXPECT_EQ(left, std::vector<std::string>{"grid.dat"});
    }
    // Ages every entry so a leftover passes the sweep's age test. grid.dat is aged too but
    // survives, as its name is not of the temporary shape.
    for (const std::string& name : left) {
        makeOld(dir / name);
    }
    // This save is expected to sweep the folder, and the listing below requires the killed
    // writer's copy to be gone.
    writeFileAtomically(dir / "other.txt", "x"); // this process's first write in the folder
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"grid.dat", "other.txt"}));
}

TEST_P(AtomicFileTest, WriterDroppedBeforeItsCommitChangesNothing) {
    TempDir dir;
    writeFile(dir / "a.csv", "old");
    {
        // Destroyed without a commit: the temporary must go and the target keep its old bytes.
        AtomicFile file(dir / "a.csv");
        file.write(std::string(100000, 'n'));
    }
    EXPECT_EQ(readFile(dir / "a.csv"), "old");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"a.csv"});
}

TEST_P(AtomicFileTest, TwoFilesInOrderAreBothReplacedOrBothKept) {
    TempDir dir;
    writeFile(dir / "grid.dat", "old grid");
    writeFile(dir / "map.inf", "old inf");
    {
        AtomicFile grid(dir / "grid.dat");
        AtomicFile inf(dir / "map.inf");
        grid.write("new grid");
        inf.write("new inf");
        // Both writers have all their data before commitInOrder is given them.
        AtomicFile::commitInOrder(grid, inf);
    }
    EXPECT_EQ(readFile(dir / "grid.dat"), "new grid");
    EXPECT_EQ(readFile(dir / "map.inf"), "new inf");

    {
        AtomicFile grid(dir / "grid.dat");
        AtomicFile inf(dir / "map.inf");
        // A 4096-byte file size limit for the rest of the scope: "newer grid" fits, but the 10000
        // bytes for map.inf do not.
        const FileSizeLimit limit(4096);
        grid.write("newer grid");
        inf.write(std::string(10000, 'i')); // buffered: fails only when flushed
        // The second file's failure must leave the first unreplaced too, which the reads after the
        // scope check.
        EXPECT_THROW(AtomicFile::commitInOrder(grid, inf), FileCreateError);
    }
    EXPECT_EQ(readFile(dir / "grid.dat"), "new grid");
    EXPECT_EQ(readFile(dir / "map.inf"), "new inf");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"grid.dat", "map.inf"}));
}

// The row names Unnamed and Named tell the two runs of each test apart in the output.
INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicFileTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& row) {
                             return row.param ? "Named" : "Unnamed";
                         });

struct FailureCase {
    const char* name;
    // Prepares the folder and returns the target.
    std::function<fs::path(const TempDir&)> prepare;
    // Chosen against the size limit: 1 << 20 lies far beyond 4096, so the failure comes while
    // writing, and 5000 just beyond it, so it comes only at the final flush.
    std::size_t bytes;
    rlim_t fileSizeLimit; // 0: none
    int reason;           // the errno the message names; 0: none
};

const FailureCase kFailures[] = {
    {"MissingFolder", [](const TempDir& d) { return d / "absent" / "f.txt"; }, 10, 0, ENOENT},
    {"FolderInPlace",
     [](const TempDir& d) {
         fs::create_directory(d / "f.txt");
         return d / "f.txt";
     },
     10, 0, EISDIR},
    {"FifoInPlace",
     [](const TempDir& d) {
         ::mkfifo((d / "f.txt").c_str(), 0644);
         // A FIFO in the target's place; the expected message names no system reason.
         return d / "f.txt";
     },
     10, 0, 0},
    {"LinkLoop",
     [](const TempDir& d) {
         // Two links naming each other, so resolving f.txt never ends.
         fs::create_symlink("g.txt", d / "f.txt");
         fs::create_symlink("f.txt", d / "g.txt");
         return d / "f.txt";
     },
     10, 0, 0},
    {"EmptyName", [](const TempDir& d) { return d / ""; }, 10, 0, 0},
    {"FileSizeLimitUnbuffered",
     [](const TempDir& d) {
         // An existing file, so the checks also show its old bytes survive the failed save.
         writeFile(d / "f.txt", "old");
         return d / "f.txt";
     },
     1 << 20, 4096, EFBIG},
    {"FileSizeLimitAtFlush",
     [](const TempDir& d) {
         writeFile(d / "f.txt", "old");
         return d / "f.txt";
     },
     5000, 4096, EFBIG},
};

class AtomicFileFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(AtomicFileFailure, SaysCannotCreateAndChangesNothing) {
    // The rows are already the test parameter, so both temporary modes run inside one test; the
    // setting is put back to false at the end.
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        AtomicFile::useNamedTemporariesOnly(named);
        TempDir dir;
        const fs::path target = GetParam().prepare(dir);
        const std::vector<std::string> before = entries(dir.path());
        // Reading a FIFO would block, so old bytes are taken only from a regular file that is not
        // a link.
        const std::string oldBytes = fs::is_regular_file(fs::symlink_status(target)) ? readFile(target) : "";
        try {
            // The limit lives inside the try block, so it is lifted during unwinding before the
            // catch and the checks below read and list the folder.
            std::optional<FileSizeLimit> limit;
            if (GetParam().fileSizeLimit != 0) {
                limit.emplace(GetParam().fileSizeLimit);
            }
            writeFileAtomically(target, std::string(GetParam().bytes, 'n'));
            // Reached only when the save returns normally, which every row counts as a failure.
            ADD_FAILURE() << "no error";
        } catch (const FileCreateError& e) {
            const int reason = GetParam().reason;
            // Built as FileCreateError builds it, the reason added only when set: ENOENT gives
            // "Cannot create file <path>: No such file or directory".
            EXPECT_EQ(std::string(e.what()),
                      "Cannot create file " + target.string() +
                          (reason != 0 ? ": " + std::generic_category().message(reason) : std::string()));
        }
        // The listing must equal the one taken before, so no temporary survives a failure.
        EXPECT_EQ(entries(dir.path()), before);
        if (!oldBytes.empty()) {
            EXPECT_EQ(readFile(target), oldBytes);
        }
    }
    AtomicFile::useNamedTemporariesOnly(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, AtomicFileFailure, ::testing::ValuesIn(kFailures),
                         testing_support::RowName());

// Only our own leftovers go: old, unlocked, regular files named by our pattern.
TEST(AtomicFileSweep, RemovesOnlyStaleUnlockedTemporaries) {
    TempDir dir;
    const auto file = [&](const std::string& name, bool old) {
        writeFile(dir / name, "x");
        if (old) {
            makeOld(dir / name);
        }
    };
    file(".~tmp#aaaaaaaa#~", true);  // a killed writer's: removed
    file(".~tmp#bbbbbbbb#~", false); // young: maybe between creation and lock
    file(".~tmp#cccccccc#~", true);  // locked below: a live writer's
    file(".~tmp#DDDDDDDD#~", true);  // not our pattern
    file(".~tmp#eeeeeeeee#~", true); // too long
    file("x.~tmp#ffffffff#~", true);
    // A folder and a symbolic link of the right shape, both aged: the sweep takes only regular
    // files.
    fs::create_directory(dir / ".~tmp#gggggggg#~");
    makeOld(dir / ".~tmp#gggggggg#~");
    fs::create_symlink("x.~tmp#ffffffff#~", dir / ".~tmp#hhhhhhhh#~");
    makeOld(dir / ".~tmp#hhhhhhhh#~");

    // This process holds flock on its own open of the copy. An flock through another open of the
    // file still conflicts with it, so the sweep must see the copy as in use.
    const int live = ::open((dir / ".~tmp#cccccccc#~").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(::flock(live, LOCK_EX), 0);
    // The save sweeps the folder while the lock is held; of all the entries, only aaaaaaaa is
    // expected gone.
    writeFileAtomically(dir / "target", "x");
    ::close(live);

    EXPECT_EQ(entries(dir.path()),
              (std::vector<std::string>{".~tmp#DDDDDDDD#~", ".~tmp#bbbbbbbb#~", ".~tmp#cccccccc#~",
                                        ".~tmp#eeeeeeeee#~", ".~tmp#gggggggg#~", ".~tmp#hhhhhhhh#~", "target",
                                        "x.~tmp#ffffffff#~"}));
}

// What another process holds on a leftover while the sweep looks at it.
enum class Hold { Nothing, Flock, Lockf, SharedRecordLock, OpenFileLock };

struct SweepCase {
    const char* name;
    const char* file; // an hour old
    mode_t mode;
    Hold hold;
    bool removed;
};

// A name of the right shape, so each row that uses it tests only the hold and the mode.
constexpr const char* kCopy = ".~tmp#k3v9q0z2#~";

const SweepCase kSweeps[] = {
    {"KilledWritersCopy", kCopy, 0644, Hold::Nothing, true},
    // A killed save of a file its owner may only write: the copy is never read, only its locks.
    {"WriteOnlyCopy", kCopy, 0200, Hold::Nothing, true},
    // Its locks cannot be tested: a live writer may still hold it.
    {"CopyOnlyRootMayOpen", kCopy, 0000, Hold::Nothing, false},
    {"CopyUnderFlock", kCopy, 0644, Hold::Flock, false},
    {"CopyUnderLockf", kCopy, 0644, Hold::Lockf, false},
    {"CopyUnderSharedRecordLock", kCopy, 0644, Hold::SharedRecordLock, false},
    {"CopyUnderOpenFileLock", kCopy, 0644, Hold::OpenFileLock, false},
    {"UsersFileLikeAnOldCopy", ".~tmpnotes123", 0644, Hold::Nothing, false},
    {"OldShapeOfCopies", ".~tmpk3v9q0z2", 0644, Hold::Nothing, false},
    {"WithoutTheEndMark", ".~tmp#k3v9q0z2", 0644, Hold::Nothing, false},
    {"UsersFileBetweenTheMarks", ".~tmp#notes#~", 0644, Hold::Nothing, false},
};

class AtomicFileSweepCase : public ::testing::TestWithParam<SweepCase> {};

// The sweep runs bound by file permissions as any owner is, also as root.
TEST_P(AtomicFileSweepCase, TakesOnlyTheWritersOwnUnusedCopies) {
    const SweepCase& c = GetParam();
    TempDir dir;
    const fs::path leftover = dir / c.file;
    writeFile(leftover, "copy");
    // Opened read-write before the mode changes, so every kind of lock can be taken even on the
    // 0200 and 0000 rows. The descriptor keeps its access after chmod.
    const int held = ::open(leftover.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    struct flock record {};
    // Only the record locks read this struct: a read lock for the shared row, a write lock
    // otherwise.
    record.l_type = c.hold == Hold::SharedRecordLock ? F_RDLCK : F_WRLCK;
    record.l_whence = SEEK_SET;
    switch (c.hold) {
    case Hold::Nothing:
        break;
    case Hold::Flock:
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        break;
    case Hold::Lockf:
        ASSERT_EQ(::lockf(held, F_LOCK, 0), 0);
        break;
    case Hold::SharedRecordLock:
        ASSERT_EQ(::fcntl(held, F_SETLK, &record), 0);
        break;
    case Hold::OpenFileLock:
        ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &record), 0);
        break;
    }
    ASSERT_EQ(::chmod(leftover.c_str(), c.mode), 0);
    makeOld(leftover);

    // The save runs in a child without the capabilities that pass over file permissions, so even a
    // root run opens copies as any owner would. The child also makes every lock the parent holds
    // another process's lock.
    const int status = runInChild([&] {
        testing_support::dropCapabilities({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH});
        writeFileAtomically(dir / "target", "x");
        return 0;
    });
    ::close(held);
    ASSERT_EQ(status, 0);
    // symlink_status checks the leftover itself, whatever it is.
    EXPECT_EQ(fs::exists(fs::symlink_status(leftover)), !c.removed);
    EXPECT_TRUE(fs::exists(dir / "target"));
}

INSTANTIATE_TEST_SUITE_P(Cases, AtomicFileSweepCase, ::testing::ValuesIn(kSweeps),
                         testing_support::RowName());

// Who saves a file another user owns, in a group-shared folder.
struct OwnerCase {
    const char* name;
    uid_t saverUid;
    gid_t saverGid;
    std::vector<gid_t> saverGroups;
    uid_t fileUid;
    gid_t fileGid;
    mode_t fileMode;
    // The owner and group the saved file is expected to end with.
    uid_t keptUid;
    gid_t keptGid;
};

constexpr uid_t kNobody = 65534;
constexpr gid_t kShared = 4242;

const OwnerCase kOwners[] = {
    // The set-ID bits show that the owner is given before the mode: a change of owner clears them.
    {"RootKeepsOwnerGroupAndSetIdBits", 0, 0, {}, kNobody, kNobody, 06750, kNobody, kNobody},
    {"MemberKeepsTheGroup", kNobody, kNobody, {kShared}, 0, kShared, 0664, kNobody, kShared},
    {"OutsiderKeepsNeither", kNobody, kNobody, {}, 0, kShared, 0666, kNobody, kNobody},
};

class AtomicFileOwner : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(AtomicFileOwner, ReplacedFileKeepsWhatTheSaverMaySet) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file away and to take another user";
    }
    const OwnerCase& c = GetParam();
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        TempDir dir;
        // The folder is opened to everyone, so an unprivileged saver can create its temporary
        // beside the target.
        fs::permissions(dir.path(), fs::perms::all);
        const fs::path target = dir / "grid.dat";
        writeFile(target, "old");
        ASSERT_EQ(::chown(target.c_str(), c.fileUid, c.fileGid), 0);
        ASSERT_EQ(::chmod(target.c_str(), c.fileMode), 0);

        const int status = runInChild([&] {
            AtomicFile::useNamedTemporariesOnly(named);
            // Groups first, then the group ids, then the user id: once setresuid drops root, the
            // group calls would be refused.
            if (::setgroups(c.saverGroups.size(), c.saverGroups.data()) != 0 ||
                ::setresgid(c.saverGid, c.saverGid, c.saverGid) != 0 ||
                ::setresuid(c.saverUid, c.saverUid, c.saverUid) != 0) {
                return 2;
            }
            // The test folder may lie below one the new user cannot enter; status 3 turns that
            // into a skip rather than a failure.
            if (::access(dir.path().c_str(), W_OK | X_OK) != 0) {
                return 3;
            }
            writeFileAtomically(target, "new");
            return 0;
        });
        if (status == 3) {
            GTEST_SKIP() << "the temporary folder lies out of another user's reach";
        }
        ASSERT_EQ(status, 0);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.keptUid);
        EXPECT_EQ(st.st_gid, c.keptGid);
        // The mode is kept whole in every row, including the set-ID bits that a change of owner
        // clears.
        EXPECT_EQ(st.st_mode & 07777, c.fileMode);
        EXPECT_EQ(readFile(target), "new");
        // Only the target remains, in both temporary modes.
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"grid.dat"});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AtomicFileOwner, ::testing::ValuesIn(kOwners), testing_support::RowName());

// A file system without Unix permissions (FAT through FUSE) answers a change of owner or mode with
// one of these; the file is replaced all the same. Any other failure still fails the save.
struct PermissionCallCase {
    const char* name;
    int error;
    bool saved;
};

const PermissionCallCase kPermissionCalls[] = {
    {"NotImplemented", ENOSYS, true},
    {"NotSupported", EOPNOTSUPP, true},
    {"NotPermitted", EPERM, true},
    {"InputOutputError", EIO, false},
};

class AtomicFilePermissionCalls : public ::testing::TestWithParam<PermissionCallCase> {};

TEST_P(AtomicFilePermissionCalls, UnsupportedOnesDoNotStopTheSave) {
    const PermissionCallCase& c = GetParam();
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        TempDir dir;
        const fs::path target = dir / "dlmr0_00_00.gif";
        writeFile(target, "old");
        ::chmod(target.c_str(), 0640);
        // Another owner, so that root tries to give the new file away as well as its mode.
        if (::geteuid() == 0) {
            // As root the save also tries to give the new file away, so the failing calls cover
            // owner as well as mode changes.
            ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
        }
        const int status = runInChild([&] {
            AtomicFile::useNamedTemporariesOnly(named);
            // Makes the listed calls fail with the row's errno in the child only. False means the
            // kernel refuses that, and status 3 turns it into a skip.
            if (!testing_support::failSystemCalls({SYS_fchmod, SYS_fchmodat, SYS_fchown, SYS_fchownat},
                                                  c.error)) {
                return 3;
            }
            try {
                writeFileAtomically(target, "new");
                return 0;
            } catch (const FileCreateError& e) {
                // 1 when the save failed with exactly the message for the injected errno, 2 for
                // any other message. So the EIO row must fail and name its own reason.
                return std::string(e.what()) == "Cannot create file " + target.string() + ": " +
                                                    std::generic_category().message(c.error)
                           ? 1
                           : 2;
            }
        });
        if (status == 3) {
            GTEST_SKIP() << "the kernel does not let a test make system calls fail (seccomp)";
        }
        // Rows marked saved must succeed despite the failing calls; the others must fail with
        // status 1 and leave the old bytes.
        EXPECT_EQ(status, c.saved ? 0 : 1);
        EXPECT_EQ(readFile(target), c.saved ? "new" : "old");
        // Whether saved or not, no temporary remains beside the target.
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"dlmr0_00_00.gif"});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, AtomicFilePermissionCalls, ::testing::ValuesIn(kPermissionCalls),
                         testing_support::RowName());

} // namespace

#include "platform/archive/ZipArchive.h"

#include "platform/archive/tests/ZipRead.h"
#include "platform/vcl/Errors.h"
#include "testing/ChildProcess.h"
#include "testing/FileSizeLimit.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <zlib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::archive::DeflatedFile;
using platform::archive::ZipArchive;
using testing_support::FileSizeLimit;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::unzipFindsNoErrors;
using testing_support::unzipTest;
using testing_support::writeFile;
using testing_support::zipMemberNames;

// Name -> content of every member.
std::map<std::string, std::string> members(const fs::path& path) {
    std::map<std::string, std::string> out;
    for (auto& m : testing_support::readZipMembers(path)) {
        out[m.name] = m.data;
    }
    return out;
}

// Bytes that deflate does not shrink.
std::string noise(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(n, '\0');
    for (char& c : out) {
        c = static_cast<char>(random());
    }
    return out;
}

// Where the central directory of an archive without a comment starts.
std::uint64_t directoryOffset(const std::string& zip) {
    const auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(zip[i])}; };
    const std::size_t at = zip.size() - 22 + 16;
    return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
}

// The names of the folder's files (not of its subfolders or links), in name order.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_directory()) {
            names.push_back(entry.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

void pack(const fs::path& zip, const fs::path& folder, bool create = false) {
    ZipArchive archive = create ? ZipArchive::create(zip) : ZipArchive::open(zip);
    archive.addFiles(folder, namesIn(folder));
    archive.close();
}

void clear(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            fs::remove(entry.path());
        }
    }
}

TEST(ZipArchiveTest, PackingsGrowTheArchiveInPlace) {
    TempDir dir;
    const auto work = dir / "work";
    fs::create_directories(work / "sub");
    writeFile(work / "sub" / "inner.txt", "not packed");
    const auto zipPath = dir / "демоA.glo";

    writeFile(work / "map.rgn", std::string(48, 'r'));
    pack(zipPath, work, true);
    clear(work);
    const std::vector<std::map<std::string, std::string>> batches = {
        {{"демоA0_00_00.bmp", std::string(5000, 'x') + "tail"}, {"демоA0_00_01.bmp", noise(70000, 1)}},
        {{"демоA0_01_00.bmp", std::string(3, 'y')}, {"empty.bmp", ""}},
        {{"демоA.inf", "demoA\r\n"}, {"grid.dat", "0 0 37.5 55.5\r\n"}},
    };
    std::vector<std::string> order = {"map.rgn"};
    for (const auto& batch : batches) {
        const std::string before = readFile(zipPath);
        for (const auto& [name, data] : batch) {
            writeFile(work / name, data);
            order.push_back(name); // the map is in name order
        }
        pack(zipPath, work);
        clear(work);
        // The members already there are not written again: the new ones start where the old
        // central directory stood.
        const std::string after = readFile(zipPath);
        const std::uint64_t oldDirectory = directoryOffset(before);
        EXPECT_EQ(after.substr(0, oldDirectory), before.substr(0, oldDirectory));
        EXPECT_GT(directoryOffset(after), oldDirectory);
    }

    EXPECT_EQ(zipMemberNames(zipPath), order);
    const auto got = members(zipPath);
    EXPECT_EQ(got.at("map.rgn"), std::string(48, 'r'));
    for (const auto& batch : batches) {
        for (const auto& [name, data] : batch) {
            EXPECT_EQ(got.at(name), data) << name;
        }
    }
    EXPECT_TRUE(unzipFindsNoErrors(zipPath)) << unzipTest(zipPath);

    // An independent reader sees every name in UTF-8 with the language-encoding flag, level 1
    // deflate (flag bits 1 and 2), no Zip64 record and no encryption.
    const std::string script =
        "import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "  x=i.extra; ids=[]\n"
        "  while len(x)>=4:\n"
        "    ids.append(int.from_bytes(x[0:2],'little')); x=x[4+int.from_bytes(x[2:4],'little'):]\n"
        "  print(i.filename, i.flag_bits & 0x807, i.compress_type, 1 in ids)\n";
    writeFile(dir / "check.py", script);
    const std::string command = "python3 '" + (dir / "check.py").string() + "' '" + zipPath.string() + "'";
    std::string listing;
    {
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
        char line[512];
        while (pipe && fgets(line, sizeof line, pipe.get()) != nullptr) {
            listing += line;
        }
    }
    for (const std::string& name : order) {
        EXPECT_NE(listing.find(name + " 2054 8 False\n"), std::string::npos) << name << "\n" << listing;
    }
}

// A raw deflate stream inflated by zlib, as any unpacking tool would; `size` is what it must give.
std::string inflateRaw(const std::string& deflated, std::size_t size) {
    std::string out(size + 1, '\0'); // one byte more shows a stream that gives too much
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
    z.avail_in = static_cast<uInt>(deflated.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the stream";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}

TEST(ZipArchiveTest, DeflatedBytesInflateBackWithTheirCrc) {
    // A tile-like bitmap: long runs of one index, some rows repeated, a few short strokes.
    std::string tile(1078, '\x01');
    for (int y = 0; y < 768; ++y) {
        std::string row(768, static_cast<char>(255));
        if (y % 50 < 3) {
            row.replace(static_cast<std::size_t>(y % 700), 40, 40, static_cast<char>(y % 7 + 10));
        }
        tile += row;
    }
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"text", "0 0 37.617300 55.755800\r\n1 0 37.620000 55.755800\r\n"},
        {"noise past one stored block", noise(200000, 3)},
        {"tile", tile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeflatedFile d = DeflatedFile::deflate(c.bytes);
        EXPECT_EQ(d.size(), c.bytes.size());
        EXPECT_EQ(d.crc(), crc32(0, reinterpret_cast<const Bytef*>(c.bytes.data()),
                                 static_cast<uInt>(c.bytes.size())));
        EXPECT_EQ(inflateRaw(d.data(), c.bytes.size()), c.bytes);
    }
    // Deflated, not stored: a light tile shrinks to a few kilobytes.
    EXPECT_LT(DeflatedFile::deflate(tile).data().size(), tile.size() / 50);
}

TEST(ZipArchiveTest, FilesDeflatedAheadJoinAsThePackedFileWould) {
    TempDir dir;
    const auto work = dir / "work";
    fs::create_directories(work);
    std::string tile;
    for (int i = 0; i < 40000; ++i) {
        tile += static_cast<char>(i * i % 7 + (i / 300) % 5);
    }
    writeFile(work / "демоA0_00_00.bmp", tile);
    writeFile(work / "grid.dat", "0 0 37.5 55.5\r\n");

    ZipArchive ahead = ZipArchive::create(dir / "ahead.glo");
    ahead.addFiles(work, namesIn(work), {{"демоA0_00_00.bmp", DeflatedFile::deflate(tile)}});
    ahead.close();
    pack(dir / "packed.glo", work, true);

    // Same members, names, attributes and deflated bytes: the same file (times aside).
    EXPECT_EQ(fs::file_size(dir / "ahead.glo"), fs::file_size(dir / "packed.glo"));
    EXPECT_EQ(members(dir / "ahead.glo"), members(dir / "packed.glo"));
    EXPECT_EQ(members(dir / "ahead.glo").at("демоA0_00_00.bmp"), tile);
    EXPECT_TRUE(unzipFindsNoErrors(dir / "ahead.glo")) << unzipTest(dir / "ahead.glo");

    // A name with deflated bytes joins as them and its file is not looked at, even when it is
    // gone; a name without them is read and deflated.
    clear(work);
    platform::archive::DeflatedFiles deflated;
    deflated.insert_or_assign("gone.bmp", DeflatedFile::deflate("deflated"));
    deflated.insert_or_assign("unnamed.bmp", DeflatedFile::deflate("not packed"));
    writeFile(work / "read.bmp", "packed anew");
    ZipArchive again = ZipArchive::open(dir / "ahead.glo");
    again.addFiles(work, {"gone.bmp", "read.bmp"}, deflated);
    deflated.clear(); // the members are written already
    again.close();
    const auto got = members(dir / "ahead.glo");
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(got.at("gone.bmp"), "deflated");
    EXPECT_EQ(got.at("read.bmp"), "packed anew");
}

TEST(ZipArchiveTest, NewArchiveReplacesTheFileOnlyWhenItCloses) {
    TempDir dir;
    fs::create_directories(dir / "empty");
    const auto zipPath = dir / "A.glo";
    writeFile(zipPath, "an earlier run's archive");
    {
        ZipArchive dropped = ZipArchive::create(zipPath);
        dropped.addFiles(dir / "empty", {});
    }
    EXPECT_EQ(readFile(zipPath), "an earlier run's archive");

    pack(zipPath, dir / "empty", true);
    EXPECT_EQ(readFile(zipPath), std::string("PK\5\6") + std::string(18, '\0')); // the end record alone
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
        ++files;
    }
    EXPECT_EQ(files, 2u) << "no temporary file is left beside the archive";

    // An archive without members takes members as any other.
    writeFile(dir / "empty" / "a.txt", "a");
    pack(zipPath, dir / "empty");
    EXPECT_EQ(zipMemberNames(zipPath), std::vector<std::string>{"a.txt"});
    EXPECT_TRUE(unzipFindsNoErrors(zipPath)) << unzipTest(zipPath);
}

// Where a test's archive lies, each file system taking another way of growing it: in place,
// behind one direct write (the system's temporary folder, on a disk with ext4 or XFS); in place
// through the page cache (a tmpfs); beside the old archive, started as a clone of it (btrfs).
enum class Place { Temp, Tmpfs, Btrfs };

// A file system of `type` made on an image in `folder` and mounted there, in a mount namespace of
// this process's own, so that nothing outside the test sees it; unmounted on destruction.
// refusal() tells why the kernel would not mount it.
class LoopMount {
public:
    LoopMount(const fs::path& folder, const std::string& type) : m_point(folder / type) {
        static const bool privateMounts = testing_support::enterPrivateMounts();
        if (!privateMounts) {
            m_refusal = "no mount namespace of its own";
            return;
        }
        const fs::path image = folder / (type + ".img");
        fs::create_directories(m_point);
        { std::ofstream(image, std::ios::binary); }
        fs::resize_file(image, std::uintmax_t{256} << 20);
        EXPECT_EQ(run("mkfs." + type + " -q -f '" + image.string() + "'"), "") << "mkfs." << type;
        m_refusal = run("mount -o loop '" + image.string() + "' '" + m_point.string() + "'");
    }
    ~LoopMount() {
        if (m_refusal.empty()) {
            ::umount2(m_point.c_str(), MNT_DETACH); // its loop device goes with it
        }
    }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    const fs::path& point() const { return m_point; }
    const std::string& refusal() const { return m_refusal; }

private:
    // What the command printed when it failed, else an empty text.
    static std::string run(const std::string& command) {
        std::string out;
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
        char line[512];
        while (pipe && fgets(line, sizeof line, pipe.get()) != nullptr) {
            out += line;
        }
        const int status = pipe ? pclose(pipe.release()) : -1;
        return status == 0 ? std::string() : out.empty() ? command + " failed" : out;
    }

    fs::path m_point;
    std::string m_refusal;
};

// The set-up of the packing tests: the work folder and the archive A.glo beside it, in a fresh
// folder at a place.
class PackingFolder {
protected:
    // Returns why the place cannot be had here, or an empty text.
    std::string makeAt(Place place) {
        fs::path parent = fs::temp_directory_path();
        if (place == Place::Tmpfs) {
            parent = "/dev/shm";
        } else if (place == Place::Btrfs) {
            mount.emplace(images.path(), "btrfs");
            if (!mount->refusal().empty()) {
                return "the kernel mounts no btrfs here: " + mount->refusal();
            }
            parent = mount->point();
        }
        folder.emplace(parent);
        dir = folder->path();
        work = dir / "work";
        zipPath = dir / "A.glo";
        fs::create_directories(work);
        return {};
    }

    TempDir images;
    std::optional<LoopMount> mount;
    std::optional<TempDir> folder;
    fs::path dir;
    fs::path work;
    fs::path zipPath;
};

// Cases name their place; those without one are in the system's temporary folder.
template <class Case> class PackingTest : public ::testing::TestWithParam<Case>, protected PackingFolder {
protected:
    void SetUp() override {
        Place place = Place::Temp;
        if constexpr (requires { Case::place; }) {
            place = this->GetParam().place;
        }
        if (const std::string why = makeAt(place); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
};

// The identity of the file at `path`: a packing that grows an archive in place keeps it.
std::pair<dev_t, ino_t> fileId(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino};
}

struct FailureCase {
    const char* name;
    const char* message; // what the error says
    int reason;          // the system's reason it gives (errno), 0 for none
    // Spoils the packing of `work` into `zip`, whose first packing the test has made; `full` is
    // the size the archive has after a sound packing.
    std::function<void(const fs::path& zip, const fs::path& work, std::uint64_t full)> pack;
    Place place = Place::Temp;
};

// Has the n-th write or cut of the packings that follow fail with `code`.
struct FailingWrite {
    static inline int n = 0;
    static inline int code = 0;
    static int hook() { return --n == 0 ? code : 0; }
    FailingWrite(int at, int errnoCode) {
        n = at;
        code = errnoCode;
        ZipArchive::setWriteHook(hook);
    }
    ~FailingWrite() { ZipArchive::setWriteHook(nullptr); }
};

const FailureCase kFailures[] = {
    // The copy of the old directory is the first thing written past the old end.
    {"DiskFullPastTheEnd", "Cannot write archive", EFBIG,
     [](const fs::path& zip, const fs::path& work, std::uint64_t full) {
         const FileSizeLimit limit(full - 10);
         pack(zip, work);
     }},
    {"WriteFailsAmongTheMembers", "Cannot write archive", ENOSPC,
     [](const fs::path& zip, const fs::path& work, std::uint64_t) {
         const FailingWrite failing(3, ENOSPC); // the copy, the first piece, then this
         pack(zip, work);
     }},
    {"CutFails", "Cannot write archive", EIO,
     [](const fs::path& zip, const fs::path& work, std::uint64_t) {
         const FailingWrite failing(5, EIO); // the copy, three pieces of members, the cut
         pack(zip, work);
     }},
    {"AbandonedBeforeClosing", "stopped", 0,
     [](const fs::path& zip, const fs::path& work, std::uint64_t) {
         ZipArchive archive = ZipArchive::open(zip);
         archive.addFiles(work, namesIn(work));
         throw platform::vcl::Exception("stopped");
     }},
    // Nothing is read through a link planted in the folder.
    {"LinkInTheFolder", "t2a.bmp: not a regular file", 0,
     [](const fs::path& zip, const fs::path& work, std::uint64_t) {
         fs::create_symlink(zip, work / "t2a.bmp");
         ZipArchive archive = ZipArchive::open(zip);
         archive.addFiles(work, {"t1.bmp", "t2a.bmp"});
     }},
    // Written beside the archive: the old one stays until the rename.
    {"BtrfsDiskFull", "Cannot create file", EFBIG,
     [](const fs::path& zip, const fs::path& work, std::uint64_t full) {
         const FileSizeLimit limit(full - 10);
         pack(zip, work);
     },
     Place::Btrfs},
    {"BtrfsWriteFailsBeforeTheRename", "Cannot write archive", ENOSPC,
     [](const fs::path& zip, const fs::path& work, std::uint64_t) {
         const FailingWrite failing(2, ENOSPC); // the members and directory, then the rename
         pack(zip, work);
     },
     Place::Btrfs},
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ArchiveFailureTest : public PackingTest<FailureCase> {};

// A packing that fails anywhere leaves the archive byte for byte as it was, still sound.
TEST_P(ArchiveFailureTest, LeavesTheArchiveAsItWas) {
    writeFile(work / "map.rgn", "r");
    writeFile(work / "t0.bmp", noise(300000, 2));
    pack(zipPath, work, true);
    clear(work);
    // Three members of a megabyte that deflate cannot shrink, and a small one.
    for (unsigned i = 1; i <= 3; ++i) {
        writeFile(work / ("t" + std::to_string(i) + ".bmp"), noise(1000000, i + 10));
    }
    writeFile(work / "t4.bmp", "small");
    fs::copy_file(zipPath, dir / "sound.glo");
    pack(dir / "sound.glo", work);
    const std::uint64_t full = fs::file_size(dir / "sound.glo");

    const std::string before = readFile(zipPath);
    try {
        GetParam().pack(zipPath, work, full);
        FAIL() << "no error";
    } catch (const std::exception& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
        if (GetParam().reason != 0) {
            EXPECT_NE(what.find(std::generic_category().message(GetParam().reason)), std::string::npos)
                << what;
        }
    }
    EXPECT_EQ(readFile(zipPath), before);
    EXPECT_TRUE(unzipFindsNoErrors(zipPath)) << unzipTest(zipPath);
    EXPECT_EQ(zipMemberNames(zipPath), (std::vector<std::string>{"map.rgn", "t0.bmp"}));
    // The archive takes the next packing as if nothing had happened.
    fs::remove(work / "t2a.bmp");
    pack(zipPath, work);
    // The same file as the sound packing made, but for the members' times (those of the packing).
    EXPECT_EQ(fs::file_size(zipPath), fs::file_size(dir / "sound.glo"));
    EXPECT_EQ(members(zipPath), members(dir / "sound.glo"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ArchiveFailureTest, ::testing::ValuesIn(kFailures),
                         testing_support::RowName());

// An archive of a region file and 300 small tiles, the directory of a few batches' packings.
void earlierBatches(const fs::path& zipPath, const fs::path& work) {
    writeFile(work / "map.rgn", "r");
    pack(zipPath, work, true);
    clear(work);
    for (int i = 0; i < 300; ++i) {
        writeFile(work / ("t" + std::to_string(i) + ".bmp"), "tile " + std::to_string(i));
    }
    pack(zipPath, work);
    clear(work);
}

// The number of the write or cut before which the process is killed.
int g_killAt = 0;
int killAtTheChosenWrite() {
    if (--g_killAt == 0) {
        ::kill(::getpid(), SIGKILL);
    }
    return 0;
}

struct KillCase {
    const char* name;
    // From 1: in place, the copy of the old directory, two pieces of members and directory, the
    // cut; beside the archive, the members and directory, the rename. 0: no kill.
    int write;
    bool added;
    Place place = Place::Temp;
    bool replaced = false; // the archive is a new file after the packing, not grown in place
};

const KillCase kKills[] = {
    {"BeforeTheCopy", 1, false},
    {"BeforeTheMembers", 2, false},
    {"HalfwayThroughTheMembers", 3, false},
    {"BeforeTheCut", 4, false},
    {"NotKilled", 0, true},
    {"TmpfsBeforeTheCopy", 1, false, Place::Tmpfs},
    {"TmpfsBeforeTheCut", 4, false, Place::Tmpfs},
    {"TmpfsNotKilled", 0, true, Place::Tmpfs},
    {"BtrfsBeforeTheMembers", 1, false, Place::Btrfs},
    {"BtrfsBeforeTheRename", 2, false, Place::Btrfs},
    {"BtrfsNotKilled", 0, true, Place::Btrfs, true},
};

void PrintTo(const KillCase& c, std::ostream* os) {
    *os << c.name;
}

class KillTest : public PackingTest<KillCase> {};

// Packs the folder into the archive in a child process killed before its n-th write or cut (none
// for 0); returns the child's wait status.
int packKilledAt(const fs::path& zip, const fs::path& work, int n) {
    const pid_t child = ::fork();
    if (child == 0) {
        g_killAt = n;
        ZipArchive::setWriteHook(killAtTheChosenWrite);
        try {
            pack(zip, work);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    return status;
}

// A packing killed at any of its writes leaves a sound archive holding what it held before or all
// that the packing added. The batch (1.5 MB that deflate cannot shrink) puts the new end far past
// the reach of a reader's search from the end for the old end record. On btrfs, whose files take
// no direct write, the archive is not grown in place but replaced.
TEST_P(KillTest, LeavesTheArchiveBeforeOrAfterThePacking) {
    earlierBatches(zipPath, work);
    const auto id = fileId(zipPath);
    const auto before = members(zipPath);
    writeFile(work / "big.bmp", noise(1500000, 7));
    writeFile(work / "small.bmp", "small");
    auto after = before;
    after["big.bmp"] = readFile(work / "big.bmp");
    after["small.bmp"] = "small";

    const int status = packKilledAt(zipPath, work, GetParam().write);
    if (GetParam().write == 0) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
    EXPECT_TRUE(unzipFindsNoErrors(zipPath)) << unzipTest(zipPath);
    EXPECT_EQ(members(zipPath), GetParam().added ? after : before);
    EXPECT_EQ(fileId(zipPath) != id, GetParam().replaced);

    // The archive takes the next packing whatever the kill left.
    clear(work);
    writeFile(work / "next.bmp", "next");
    pack(zipPath, work);
    EXPECT_TRUE(unzipFindsNoErrors(zipPath)) << unzipTest(zipPath);
    EXPECT_EQ(members(zipPath).size(), (GetParam().added ? after : before).size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, KillTest, ::testing::ValuesIn(kKills), testing_support::RowName());

class TmpfsTest : public ::testing::Test, protected PackingFolder {
protected:
    void SetUp() override { makeAt(Place::Tmpfs); }
};

// On a tmpfs the archive grows in place through the page cache, where a kill stops a write between
// two pages, each page past the end moving the size: a kill inside the copy of the old directory
// leaves the file ending in part of the copy, every end record out of a reader's reach. Such an
// archive takes no more packings; a new one made in its place, as a new run makes it, is sound.
TEST_F(TmpfsTest, CopyCutShortLeavesTheArchiveToANewRun) {
    earlierBatches(zipPath, work);
    writeFile(work / "big.bmp", noise(1500000, 7));
    const int status = packKilledAt(zipPath, work, 2); // the copy written, the members not yet
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(unzipFindsNoErrors(zipPath)) << unzipTest(zipPath);

    fs::resize_file(zipPath, fs::file_size(zipPath) - 4096); // the copy's last page not yet there
    EXPECT_FALSE(unzipFindsNoErrors(zipPath)) << unzipTest(zipPath);
    try {
        pack(zipPath, work);
        ADD_FAILURE() << "no error";
    } catch (const platform::vcl::PlatformError& e) {
        EXPECT_NE(std::string(e.what()).find("A.glo: not a ZIP archive"), std::string::npos) << e.what();
    }

    pack(zipPath, work, true);
    EXPECT_TRUE(unzipFindsNoErrors(zipPath)) << unzipTest(zipPath);
    EXPECT_EQ(zipMemberNames(zipPath), std::vector<std::string>{"big.bmp"});
}

std::string le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
            static_cast<char>(v >> 24)};
}

struct DamageCase {
    const char* name;
    std::function<void(std::string& zip)> damage; // of a sound archive of three members, no comment
    const char* why;
};

const DamageCase kDamages[] = {
    {"EmptyFile", [](std::string& zip) { zip.clear(); }, "no end record"},
    {"CutShort", [](std::string& zip) { zip.resize(zip.size() / 2); }, "no end record"},
    // The second entry's signature.
    {"DirectoryEntryDamaged",
     [](std::string& zip) { zip[static_cast<std::size_t>(directoryOffset(zip)) + 46 + 5] = 'X'; },
     "central directory is damaged"},
    {"MemberCountTooHigh",
     [](std::string& zip) {
         zip[zip.size() - 22 + 8] = 4;
         zip[zip.size() - 22 + 10] = 4;
     },
     "counts 4 members, its central directory 3"},
    {"DirectoryOffsetOff",
     [](std::string& zip) {
         zip.replace(zip.size() - 22 + 16, 4, le32(static_cast<std::uint32_t>(directoryOffset(zip) - 1)));
     },
     "does not end where its end record starts"},
    {"BytesAfterTheEndRecord", [](std::string& zip) { zip += "junk"; }, "does not end the file"},
    // A record of an empty archive forged in the comment: taken at its word, the new members
    // would be written over the old ones.
    {"EndRecordForgedInTheComment",
     [](std::string& zip) {
         const std::uint32_t forgedAt = static_cast<std::uint32_t>(zip.size() + 0);
         std::string forged = std::string("PK\5\6") + std::string(8, '\0') + le32(0) + le32(forgedAt + 22) +
                              std::string(2, '\0');
         forged.replace(16, 4, le32(forgedAt + 22));
         zip[zip.size() - 2] = static_cast<char>(forged.size());
         zip += forged;
     },
     "in the comment of another"},
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class DamageTest : public PackingTest<DamageCase> {};

// An archive that is not sound is not added to: the packing ends with a clear message and the
// file stays as it was found.
TEST_P(DamageTest, ArchiveIsLeftAsFound) {
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
        writeFile(work / name, name);
    }
    pack(zipPath, work, true);
    std::string damaged = readFile(zipPath);
    GetParam().damage(damaged);
    writeFile(zipPath, damaged);
    try {
        pack(zipPath, work);
        ADD_FAILURE() << "no error";
    } catch (const platform::vcl::PlatformError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("A.glo: not a ZIP archive"), std::string::npos) << what;
        EXPECT_NE(what.find(GetParam().why), std::string::npos) << what;
    }
    EXPECT_EQ(readFile(zipPath), damaged);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamageTest, ::testing::ValuesIn(kDamages), testing_support::RowName());

// A link planted in the archive's place is refused when the archive is opened and replaced when
// a new one is made; what it names stays as it was.
TEST(ZipArchiveTest, LinkInTheArchivesPlaceIsNeverWrittenThrough) {
    TempDir dir;
    const auto work = dir / "work";
    fs::create_directories(work);
    writeFile(work / "a.bmp", "a");
    const auto outside = dir / "outside.zip";
    pack(outside, work, true);
    const std::string kept = readFile(outside);
    const auto zipPath = dir / "A.glo";
    fs::create_symlink(outside, zipPath);
    try {
        pack(zipPath, work);
        ADD_FAILURE() << "no error";
    } catch (const platform::vcl::PlatformError& e) {
        EXPECT_NE(std::string(e.what()).find("symbolic link"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fs::is_symlink(zipPath));
    pack(zipPath, work, true);
    EXPECT_FALSE(fs::is_symlink(zipPath));
    EXPECT_EQ(zipMemberNames(zipPath), std::vector<std::string>{"a.bmp"});
    EXPECT_EQ(readFile(outside), kept);
}

// The end record's member count, and whether a Zip64 end record precedes it.
struct EndRecord {
    unsigned members = 0;
    bool zip64 = false;
};

EndRecord endRecordOf(const fs::path& path) {
    const auto size = fs::file_size(path);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(size - 22 - 20));
    char tail[42] = {};
    in.read(tail, sizeof tail);
    EndRecord end;
    end.members = static_cast<unsigned char>(tail[20 + 10]) | static_cast<unsigned char>(tail[20 + 11]) << 8;
    end.zip64 = std::string(tail, 4) == std::string("PK\x06\x07", 4);
    return end;
}

// An archive of `count` empty members, written by minizip itself; `padding` lengthens every name,
// and so the central directory.
void emptyMembers(const fs::path& path, unsigned count, std::size_t padding = 0) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (unsigned i = 0; i < count; ++i) {
        const std::string name = "e" + std::to_string(i) + std::string(padding, 'x');
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                        1, 0),
                  ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// One more member than an archive without Zip64 can count is refused, and the archive stays as it
// was; one fewer joins without a Zip64 record.
TEST(ZipArchiveTest, MembersStopWhereAnArchiveWithoutZip64Ends) {
    TempDir dir;
    const auto work = dir / "work";
    fs::create_directories(work);
    writeFile(work / "t.bmp", "tile");
    for (const unsigned old : {65533u, 65534u}) {
        SCOPED_TRACE(old);
        const auto zipPath = dir / (std::to_string(old) + ".glo");
        emptyMembers(zipPath, old);
        const std::string before = readFile(zipPath);
        if (old == 65533) {
            pack(zipPath, work);
            const EndRecord end = endRecordOf(zipPath);
            EXPECT_EQ(end.members, 65534u);
            EXPECT_FALSE(end.zip64);
            EXPECT_TRUE(unzipFindsNoErrors(zipPath)) << unzipTest(zipPath);
            continue;
        }
        try {
            pack(zipPath, work);
            ADD_FAILURE() << "no error";
        } catch (const platform::vcl::PlatformError& e) {
            EXPECT_NE(std::string(e.what()).find("at most 65534 members"), std::string::npos) << e.what();
        }
        EXPECT_EQ(readFile(zipPath), before);
    }
}

// The members that `unzip -t` found sound, in archive order (names without spaces).
std::vector<std::string> testedNames(const std::string& unzipOutput) {
    std::vector<std::string> names;
    std::istringstream lines(unzipOutput);
    for (std::string word; lines >> word;) {
        if (word == "testing:" && lines >> word) {
            names.push_back(word);
        }
    }
    return names;
}

// The copy of the old directory is the one write that grows the file past its old end: a kill
// inside it must not leave the file ending in part of a copy, far past the old end record.
// Packings of one member into an archive of 30,000 members with long names (a directory of
// 7.5 MB) are killed again and again shortly after the copy starts; each time the archive is sound
// and holds the members it held before that packing or after it.
TEST(ZipArchiveTest, KillsWhileTheOldDirectoryIsCopiedLeaveASoundArchive) {
    TempDir dir;
    const auto work = dir / "work";
    fs::create_directories(work);
    const auto zipPath = dir / "A.glo";
    constexpr unsigned kOld = 30000;
    emptyMembers(zipPath, kOld, 200);

    constexpr int kTimes = 30;
    std::mt19937 random(11);
    unsigned packed = 0; // members k0, k1 ... the packings added so far
    for (int kill = 0; kill < kTimes; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Tells the parent when a packing starts its first write, the copy, and when one has
            // finished; packs until it is killed.
            static int tell = -1;
            static int writes = 0;
            tell = pipe[1];
            ::close(pipe[0]);
            ZipArchive::setWriteHook([] {
                if (++writes == 1 && ::write(tell, "c", 1) != 1) {
                    ::_exit(3);
                }
                return 0;
            });
            for (unsigned i = packed;; ++i) {
                const std::string name = "k" + std::to_string(i) + ".bmp";
                writes = 0;
                try {
                    ZipArchive archive = ZipArchive::open(zipPath);
                    archive.addFiles(work, {name},
                                     {{name, DeflatedFile::deflate("tile " + std::to_string(i))}});
                    archive.close();
                } catch (...) {
                    ::_exit(2);
                }
                if (::write(tell, "d", 1) != 1) {
                    ::_exit(3);
                }
            }
        }
        ::close(pipe[1]);
        char sent = 0;
        unsigned done = 0;
        while (::read(pipe[0], &sent, 1) == 1 && sent != 'c') {
            ++done;
        }
        // Within a few milliseconds of the copy's start: mostly while 7.5 MB are written.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the packing ended: " << status;
        while (::read(pipe[0], &sent, 1) == 1) {
            done += sent == 'd';
        }
        ::close(pipe[0]);

        const std::string tested = unzipTest(zipPath);
        ASSERT_NE(tested.find("No errors detected"), std::string::npos) << tested;
        const auto names = testedNames(tested);
        ASSERT_GE(names.size(), kOld + packed + done);
        ASSERT_LE(names.size(), kOld + packed + done + 1);
        packed = static_cast<unsigned>(names.size()) - kOld;
        EXPECT_EQ(names.front(), "e0" + std::string(200, 'x'));
        EXPECT_EQ(names[kOld - 1], "e" + std::to_string(kOld - 1) + std::string(200, 'x'));
        for (unsigned i = 0; i < packed; ++i) {
            EXPECT_EQ(names[kOld + i], "k" + std::to_string(i) + ".bmp");
        }
    }
    const auto got = testing_support::readZipMembers(zipPath);
    ASSERT_EQ(got.size(), kOld + packed);
    for (unsigned i = 0; i < packed; ++i) {
        EXPECT_EQ(got[kOld + i].data, "tile " + std::to_string(i)) << got[kOld + i].name;
    }
}

// A sound archive of one stored member of `size` zero bytes, the zeros a hole in the file.
void sparseArchive(const fs::path& path, std::uint64_t size) {
    constexpr std::size_t kMiB = 1 << 20;
    const std::string mib(kMiB, '\0');
    const uLong block = crc32(0, reinterpret_cast<const Bytef*>(mib.data()), kMiB);
    uLong crc = 0;
    std::uint64_t left = size;
    for (; left >= kMiB; left -= kMiB) {
        crc = crc32_combine(crc, block, kMiB);
    }
    crc = crc32(crc, reinterpret_cast<const Bytef*>(mib.data()), static_cast<uInt>(left));
    const auto le = [](std::string& out, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<char>(v >> (8 * i) & 0xFF));
        }
    };
    const std::string name = "zeros";
    std::string local = "PK\x03\x04";
    le(local, 20, 2), le(local, 0, 2), le(local, 0, 2), le(local, 0, 2), le(local, 0x21, 2);
    le(local, crc, 4), le(local, size, 4), le(local, size, 4), le(local, name.size(), 2), le(local, 0, 2);
    local += name;
    std::string directory = "PK\x01\x02";
    le(directory, 20, 2), le(directory, 20, 2), le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 2);
    le(directory, 0x21, 2), le(directory, crc, 4), le(directory, size, 4), le(directory, size, 4);
    le(directory, name.size(), 2), le(directory, 0, 2), le(directory, 0, 2), le(directory, 0, 2);
    le(directory, 0, 2), le(directory, 0, 4), le(directory, 0, 4);
    directory += name;
    const std::uint64_t at = local.size() + size;
    std::string end = "PK\x05\x06";
    le(end, 0, 2), le(end, 0, 2), le(end, 1, 2), le(end, 1, 2), le(end, directory.size(), 4), le(end, at, 4);
    le(end, 0, 2);
    directory += end;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, local.data(), local.size(), 0), static_cast<ssize_t>(local.size()));
    ASSERT_EQ(::pwrite(fd, directory.data(), directory.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(directory.size()));
    ::close(fd);
}

// Members end before 4 GiB, where the end record's 32-bit directory offset reaches: a member that
// would pass it is refused and the archive stays as it was.
TEST(ZipArchiveTest, MembersEndBeforeFourGibibytes) {
    TempDir dir;
    const auto zipPath = dir / "A.glo";
    sparseArchive(zipPath, 0xFFFF0000); // its directory starts about 64 KiB short of 4 GiB
    const auto work = dir / "work";
    fs::create_directories(work);
    writeFile(work / "big.bmp", noise(100000, 5));
    const auto size = fs::file_size(zipPath);
    const auto tail = [&] {
        std::ifstream in(zipPath, std::ios::binary);
        in.seekg(-4096, std::ios::end);
        std::string bytes(4096, '\0');
        in.read(bytes.data(), 4096);
        return bytes;
    };
    const std::string before = tail();
    try {
        pack(zipPath, work);
        ADD_FAILURE() << "no error";
    } catch (const platform::vcl::PlatformError& e) {
        EXPECT_NE(std::string(e.what()).find("before 4 GiB"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fs::file_size(zipPath), size);
    EXPECT_EQ(tail(), before);

    // A small member still fits, with no Zip64 record.
    clear(work);
    writeFile(work / "small.bmp", "small");
    pack(zipPath, work);
    const EndRecord end = endRecordOf(zipPath);
    EXPECT_EQ(end.members, 2u);
    EXPECT_FALSE(end.zip64);
    EXPECT_LT(fs::file_size(zipPath), 0xFFFFFFFFu);
}

TEST(ZipArchiveTest, RefusesWhatCannotBeAnArchive) {
    TempDir dir;
    fs::create_directories(dir / "work");
    writeFile(dir / "work" / "a.txt", "a");
    const auto expectError = [](const std::function<void()>& f, const std::string& text) {
        try {
            f();
            ADD_FAILURE() << "no error";
        } catch (const platform::vcl::Exception& e) {
            EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
        }
    };
    writeFile(dir / "text.glo", "not an archive");
    expectError([&] { pack(dir / "text.glo", dir / "work"); }, "text.glo: not a ZIP archive");
    EXPECT_EQ(readFile(dir / "text.glo"), "not an archive");
    expectError([&] { pack(dir / "work", dir / "work"); }, "Cannot open archive");
    // Gone between two packings: a new archive there would lack the members packed before.
    expectError([&] { pack(dir / "gone.glo", dir / "work"); },
                "gone.glo: " + std::generic_category().message(ENOENT));
    EXPECT_FALSE(fs::exists(dir / "gone.glo"));
    expectError([&] { pack(dir / "missing" / "A.glo", dir / "work", true); }, "missing/A.glo");
}

} // namespace

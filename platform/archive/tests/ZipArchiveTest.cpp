#include "platform/archive/ZipArchive.h"

#include "platform/archive/tests/ZipRead.h"
#include "platform/vcl/Errors.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace {

using platform::archive::DeflatedFile;
using platform::archive::ZipArchive;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

// Name -> content of every member.
std::map<std::string, std::string> members(const std::filesystem::path& path) {
    std::map<std::string, std::string> out;
    for (auto& m : testing_support::readZipMembers(path)) {
        out[m.name] = m.data;
    }
    return out;
}

std::string run(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 4096> buf{};
    while (pipe && fgets(buf.data(), buf.size(), pipe.get()) != nullptr) {
        out += buf.data();
    }
    return out;
}

TEST(ZipArchiveTest, PacksFolderAndReopensToAdd) {
    TempDir dir;
    const auto work = dir / "work";
    std::filesystem::create_directories(work / "sub");
    writeFile(work / "map.rgn", std::string(48, 'r'));
    writeFile(work / "sub" / "inner.txt", "not packed");
    const auto zipPath = dir / "демоA.glo";

    ZipArchive first = ZipArchive::create(zipPath);
    first.addFolderFiles(work);
    first.close();
    std::filesystem::remove(work / "map.rgn");

    writeFile(work / "демоA0_00_00.bmp", std::string(5000, 'x') + "tail");
    writeFile(work / "grid.dat", "0 0 37.5 55.5\r\n");
    ZipArchive second = ZipArchive::open(zipPath);
    second.addFolderFiles(work);
    second.close();

    const auto got = members(zipPath);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got.at("map.rgn"), std::string(48, 'r'));
    EXPECT_EQ(got.at("демоA0_00_00.bmp"), std::string(5000, 'x') + "tail");
    EXPECT_EQ(got.at("grid.dat"), "0 0 37.5 55.5\r\n");

    // An independent reader restores the Cyrillic name from the language-encoding flag and finds
    // neither Zip64 records nor encryption.
    const std::string script =
        "import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1])\n"
        "for i in z.infolist():\n"
        "  x=i.extra; ids=[]\n"
        "  while len(x)>=4:\n"
        "    ids.append(int.from_bytes(x[0:2],'little')); x=x[4+int.from_bytes(x[2:4],'little'):]\n"
        "  print(i.filename, i.flag_bits & 0x801, i.compress_type, 1 in ids)\n";
    writeFile(dir / "check.py", script);
    const std::string listing = run("python3 " + (dir / "check.py").string() + " " + zipPath.string());
    EXPECT_NE(listing.find("map.rgn 0 8 False"), std::string::npos) << listing;
    EXPECT_NE(listing.find("демоA0_00_00.bmp 2048 8 False"), std::string::npos) << listing;
    const std::string unzipList = run("unzip -l " + zipPath.string());
    EXPECT_NE(unzipList.find("демоA0_00_00.bmp"), std::string::npos) << unzipList;
}

TEST(ZipArchiveTest, FilesDeflatedAheadJoinAsThePackedFileWould) {
    TempDir dir;
    const auto work = dir / "work";
    std::filesystem::create_directories(work);
    std::string tile;
    for (int i = 0; i < 40000; ++i) {
        tile += static_cast<char>(i * i % 7 + (i / 300) % 5);
    }
    writeFile(work / "демоA0_00_00.bmp", tile);
    writeFile(work / "grid.dat", "0 0 37.5 55.5\r\n");

    ZipArchive ahead = ZipArchive::create(dir / "ahead.glo");
    ahead.addFolderFiles(work, {{"демоA0_00_00.bmp", DeflatedFile::deflate(work / "демоA0_00_00.bmp")}});
    ahead.close();
    ZipArchive packed = ZipArchive::create(dir / "packed.glo");
    packed.addFolderFiles(work);
    packed.close();

    // Same members, names, times, attributes and deflated bytes: the same file.
    EXPECT_EQ(readFile(dir / "ahead.glo"), readFile(dir / "packed.glo"));
    EXPECT_EQ(members(dir / "ahead.glo").at("демоA0_00_00.bmp"), tile);
    const std::string test = run("unzip -t " + (dir / "ahead.glo").string() + " 2>&1");
    EXPECT_NE(test.find("No errors detected"), std::string::npos) << test;

    // The deflated bytes stand for a file of their size; a file of another size is packed anew.
    platform::archive::DeflatedFiles deflated;
    writeFile(work / "same.bmp", "deflated");
    writeFile(work / "other.bmp", "deflated");
    for (const char* name : {"same.bmp", "other.bmp"}) {
        deflated.insert_or_assign(name, DeflatedFile::deflate(work / name));
    }
    writeFile(work / "same.bmp", "repacked");
    writeFile(work / "other.bmp", "packed anew");
    ZipArchive again = ZipArchive::open(dir / "ahead.glo");
    std::filesystem::remove(work / "демоA0_00_00.bmp");
    std::filesystem::remove(work / "grid.dat");
    again.addFolderFiles(work, deflated);
    deflated.clear(); // the archive keeps what it needs until it closes
    again.close();
    const auto got = members(dir / "ahead.glo");
    EXPECT_EQ(got.size(), 4u);
    EXPECT_EQ(got.at("same.bmp"), "deflated");
    EXPECT_EQ(got.at("other.bmp"), "packed anew");
}

TEST(ZipArchiveTest, ArchiveWithoutMembersIsAValidEmptyZip) {
    TempDir dir;
    std::filesystem::create_directories(dir / "empty");
    const auto zipPath = dir / "A.glo";
    writeFile(zipPath, "an earlier run's archive");
    ZipArchive archive = ZipArchive::create(zipPath);
    archive.addFolderFiles(dir / "empty");
    archive.close();
    EXPECT_TRUE(members(zipPath).empty());
    EXPECT_EQ(readFile(zipPath).size(), 22u);
}

TEST(ZipArchiveTest, FailuresKeepTheArchiveOnDiskAsItWas) {
    TempDir dir;
    const auto work = dir / "work";
    std::filesystem::create_directories(work);
    writeFile(work / "a.bmp", "a");
    const auto zipPath = dir / "A.glo";
    ZipArchive first = ZipArchive::create(zipPath);
    first.addFolderFiles(work);
    first.close();
    const std::string before = readFile(zipPath);

    // A member name that is already in the archive.
    ZipArchive again = ZipArchive::open(zipPath);
    EXPECT_THROW(again.addFolderFiles(work), platform::vcl::PlatformError);

    // A packed file that is gone when the archive is written (the data are read at close).
    writeFile(work / "b.bmp", "b");
    std::filesystem::remove(work / "a.bmp");
    ZipArchive third = ZipArchive::open(zipPath);
    third.addFolderFiles(work);
    std::filesystem::remove(work / "b.bmp");
    EXPECT_THROW(third.close(), platform::vcl::PlatformError);
    EXPECT_EQ(readFile(zipPath), before);
}

TEST(ZipArchiveTest, MissingFolderOfTheArchiveIsReported) {
    TempDir dir;
    try {
        ZipArchive archive = ZipArchive::create(dir / "missing" / "A.glo");
        archive.close();
        FAIL() << "no error";
    } catch (const platform::vcl::PlatformError& e) {
        EXPECT_EQ(e.library(), "libzip");
        EXPECT_NE(std::string(e.what()).find("A.glo"), std::string::npos) << e.what();
    }
}

} // namespace

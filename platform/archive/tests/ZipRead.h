#pragma once

// Reads ZIP archives back through minizip for the tests that check what was packed, and has an
// independent reader (unzip -t) test them.

#include <gtest/gtest.h>
#include <minizip/unzip.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct ZipMember {
    std::string name;
    std::string data;
};

// Every member in archive order; each must be deflated, unencrypted and match its CRC-32.
inline std::vector<ZipMember> readZipMembers(const std::filesystem::path& path) {
    std::unique_ptr<void, int (*)(unzFile)> zip(unzOpen64(path.c_str()), unzClose);
    EXPECT_NE(zip, nullptr) << path << ": not a readable ZIP archive";
    std::vector<ZipMember> out;
    if (!zip) {
        return out;
    }
    for (int err = unzGoToFirstFile(zip.get()); err == UNZ_OK; err = unzGoToNextFile(zip.get())) {
        unz_file_info64 info{};
        std::array<char, 1024> name{};
        if (unzGetCurrentFileInfo64(zip.get(), &info, name.data(), name.size() - 1, nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            ADD_FAILURE() << path << ": unreadable directory entry";
            break;
        }
        EXPECT_EQ(info.compression_method, static_cast<uLong>(Z_DEFLATED)) << name.data();
        EXPECT_EQ(info.flag & 1, 0u) << name.data() << " is encrypted";
        std::string data(static_cast<std::size_t>(info.uncompressed_size), '\0');
        EXPECT_EQ(unzOpenCurrentFile(zip.get()), UNZ_OK) << name.data();
        EXPECT_EQ(unzReadCurrentFile(zip.get(), data.data(), static_cast<unsigned>(data.size())),
                  static_cast<int>(data.size()))
            << name.data();
        EXPECT_EQ(unzCloseCurrentFile(zip.get()), UNZ_OK) << name.data() << ": CRC-32 does not match";
        out.push_back({name.data(), std::move(data)});
    }
    return out;
}

inline std::vector<std::string> zipMemberNames(const std::filesystem::path& path) {
    std::vector<std::string> names;
    for (auto& m : readZipMembers(path)) {
        names.push_back(m.name);
    }
    return names;
}

// What `unzip -t` says of the archive; it ends with "No errors detected ..." for a sound one.
inline std::string unzipTest(const std::filesystem::path& path) {
    const std::string command = "unzip -t '" + path.string() + "' 2>&1";
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 4096> buf{};
    while (pipe && fgets(buf.data(), static_cast<int>(buf.size()), pipe.get()) != nullptr) {
        out += buf.data();
    }
    return out;
}

inline bool unzipFindsNoErrors(const std::filesystem::path& path) {
    return unzipTest(path).find("No errors detected") != std::string::npos;
}

} // namespace testing_support

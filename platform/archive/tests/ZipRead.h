#pragma once

// Reads ZIP archives back through libzip for the tests that check what was packed.

#include <gtest/gtest.h>
#include <zip.h>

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

// Every member in archive order; each must be deflated and unencrypted.
inline std::vector<ZipMember> readZipMembers(const std::filesystem::path& path) {
    int code = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> za(zip_open(path.c_str(), ZIP_RDONLY, &code), zip_discard);
    EXPECT_NE(za, nullptr) << path << ": libzip error " << code;
    std::vector<ZipMember> out;
    if (!za) {
        return out;
    }
    const zip_int64_t n = zip_get_num_entries(za.get(), 0);
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(n); ++i) {
        zip_stat_t st;
        zip_stat_index(za.get(), i, 0, &st);
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE) << st.name;
        EXPECT_EQ(st.encryption_method, ZIP_EM_NONE) << st.name;
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za.get(), i, 0);
        EXPECT_EQ(zip_fread(f, data.data(), st.size), static_cast<zip_int64_t>(st.size)) << st.name;
        zip_fclose(f);
        out.push_back({st.name, std::move(data)});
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

} // namespace testing_support

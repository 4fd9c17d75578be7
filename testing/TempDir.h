#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A fresh folder under `parent` (by default the system's temporary folder), removed with everything
// in it on destruction.
class TempDir {
public:
    explicit TempDir(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// The repository's root, from MP_SOURCE_DIR set by ctest.
std::filesystem::path sourceDir();

} // namespace testing_support

/*
 * Temporary folders removed on destruction, plus whole-file byte reading and writing and the
 * location of the source tree.
 */
#include "testing/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace testing_support {

TempDir::TempDir(const std::filesystem::path& parent) {
    std::string pattern = (parent / "mptest-XXXXXX").string();
    // mkdtemp fills in the six X characters and creates the folder, owner-only.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error code keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path sourceDir() {
    const char* dir = std::getenv("MP_SOURCE_DIR");
    // Without MP_SOURCE_DIR the current working folder is taken as the root.
    return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::current_path();
}

} // namespace testing_support

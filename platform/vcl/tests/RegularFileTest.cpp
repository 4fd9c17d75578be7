/*
 * Each row builds "input" in a fresh temporary folder, reads it through readRegularFile with the
 * row's limit and link policy, and expects the row's failure code. Bytes must come back exactly
 * when the row names content. The rows cover plain, empty and limit-sized files, links that are
 * followed or refused, missing targets, and a sparse file, folder, FIFO or device that must be
 * refused.
 */
#include "platform/vcl/RegularFile.h"

#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

using platform::vcl::FileReadFailure;
using platform::vcl::readRegularFile;
using testing_support::TempDir;

// A null content means the read must return nothing.
struct Case {
    const char* name;
    // Makes "input" in the folder.
    std::function<void(const std::filesystem::path& input)> make;
    std::size_t limit;
    FileReadFailure failure;
    const char* content; // when read
    // Defaults to following links, so only rows that name Refuse exercise the refusing path.
    platform::vcl::LinkPolicy links = platform::vcl::LinkPolicy::Follow;
};

// The limit is inclusive: five bytes under a limit of 5 are read, six give TooLarge.
const Case kCases[] = {
    {"RegularFile", [](const auto& p) { testing_support::writeFile(p, "abc\r\n"); }, 16,
     FileReadFailure::None, "abc\r\n"},
    {"EmptyFile", [](const auto& p) { testing_support::writeFile(p, ""); }, 16, FileReadFailure::None, ""},
    {"FileOfExactlyTheLimit", [](const auto& p) { testing_support::writeFile(p, "12345"); }, 5,
     FileReadFailure::None, "12345"},
    {"LinkToARegularFile",
     [](const auto& p) {
         // The target sits in the same temporary folder, so it goes away with it.
         testing_support::writeFile(p.parent_path() / "target", "x");
         std::filesystem::create_symlink(p.parent_path() / "target", p);
     },
     16, FileReadFailure::None, "x"},
    // Refused: nothing outside a folder is read through a link planted in it.
    {"LinkRefused",
     [](const auto& p) {
         testing_support::writeFile(p.parent_path() / "target", "x");
         std::filesystem::create_symlink(p.parent_path() / "target", p);
     },
     16, FileReadFailure::NotRegular, nullptr, platform::vcl::LinkPolicy::Refuse},
    {"RegularFileWhereLinksAreRefused", [](const auto& p) { testing_support::writeFile(p, "abc"); }, 16,
     FileReadFailure::None, "abc", platform::vcl::LinkPolicy::Refuse},
    {"Missing", [](const auto&) {}, 16, FileReadFailure::Missing, nullptr},
    {"DanglingLink", [](const auto& p) { std::filesystem::create_symlink(p.parent_path() / "none", p); }, 16,
     FileReadFailure::Missing, nullptr},
    {"OneByteOverTheLimit", [](const auto& p) { testing_support::writeFile(p, "123456"); }, 5,
     FileReadFailure::TooLarge, nullptr},
    // A sparse file just past the default limit: refused from its size, nothing is read.
    {"SparseFileOverTheDefaultLimit",
     [](const auto& p) {
         // Extending with resize_file writes no data, so the file system may keep the file sparse
         // while its size is one byte past the limit.
         testing_support::writeFile(p, "");
         std::filesystem::resize_file(p, platform::vcl::kMaxInputFileBytes + 1);
     },
     platform::vcl::kMaxInputFileBytes, FileReadFailure::TooLarge, nullptr},
    {"Folder", [](const auto& p) { std::filesystem::create_directory(p); }, 16, FileReadFailure::NotRegular,
     nullptr},
    // Neither a FIFO without a writer nor an endless device may hold the reader.
    {"Fifo", [](const auto& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, 16, FileReadFailure::NotRegular,
     nullptr},
    {"LinkToDevZero", [](const auto& p) { std::filesystem::create_symlink("/dev/zero", p); }, 16,
     FileReadFailure::NotRegular, nullptr},
};

class ReadRegularFile : public ::testing::TestWithParam<Case> {};

TEST_P(ReadRegularFile, TakesOnlyRegularFilesWithinTheLimit) {
    const Case& c = GetParam();
    TempDir dir;
    const std::filesystem::path input = dir / "input";
    c.make(input);
    // Starts at a value that no row expects, so a call that leaves the out-value untouched fails
    // every row.
    FileReadFailure failure = FileReadFailure::Unreadable;
    const std::optional<std::string> bytes = readRegularFile(input, c.limit, &failure, c.links);
    EXPECT_EQ(failure, c.failure);
    // Stops the row before any dereference when presence is wrong.
    ASSERT_EQ(bytes.has_value(), c.content != nullptr);
    if (bytes) {
        // Compares the bytes of the std::string with the C string, not pointers.
        EXPECT_EQ(*bytes, c.content);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadRegularFile, ::testing::ValuesIn(kCases), testing_support::RowName());

} // namespace

/*
 * Checks the address CSV: its exact bytes for a small layer built through the record table, export
 * field table and export table, the empty form, and the replacement of an existing file. It also
 * checks saves that fail, which must raise FileCreateError naming the system's reason and leave
 * the folder as it was.
 */
#include "exporter/core/AddressCsv.h"
#include "exporter/core/ExportFieldTable.h"
#include "exporter/core/ExportTable.h"
#include "exporter/core/FieldValue.h"
#include "exporter/core/LayerRecords.h"
#include "exporter/core/RecordTable.h"

#include "platform/vcl/Cp1251.h"
#include "platform/vcl/Errors.h"
#include "testing/FileSizeLimit.h"
#include "testing/ReadOnlyFolder.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <system_error>

namespace {

using testing_support::readFile;

std::string cp1251(const std::string& utf8) {
    return platform::vcl::utf8ToCp1251(utf8);
}

// A small buildings layer: Cyrillic field and street names, a null, a real, a "0".
exporter::ExportTable buildingsExport() {
    // Record 2 holds only a null, a "0" and a null, so it is not taken; the export keeps records 1
    // and 3, whose centres are 37.6 and 39.6.
    exporter::RecordTable records;
    records.reset({"Улица", "Дом", "Этажей"}, 3);
    const exporter::FieldValue values[3][3] = {
        {std::string("Ленина"), std::string("12/1"), 4.5},
        {std::monostate{}, std::string("0"), std::monostate{}},
        {std::string("Мира; двор"), std::string("3"), std::int64_t{9}},
    };
    for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t c = 0; c < 3; ++c) {
            records.setValue(j, c, exporter::valueText(values[j][c]));
        }
        records.setCenter(j, exporter::realText(37.6 + static_cast<double>(j)), exporter::realText(55.75));
    }
    exporter::ExportFieldTable fields;
    fields.fill({"Улица", "Дом", "Этажей"});
    // The street and house number roles add the suffixes (1) and (2) to those headings.
    fields.setType(0, "назв. улицы");
    fields.setType(1, "номер дома");
    // € is in code page 1251 and ✓ is not, so the heading is saved as "Этажи€?".
    fields.setNewName(2, "Этажи€✓");
    return exporter::ExportTable::build(records, fields);
}

TEST(AddressCsv, BytesOfASmallLayer) {
    // There is no quoting: "Мира; двор" brings its own ";" into the line. The real 4.5 and the
    // integer 9 appear as 4.5 and 9.
    const std::string expected = cp1251("Улица(1);Дом(2);Этажи€?;Широта;Долгота\r"
                                        "Ленина;12/1;4.5;37.6;55.75\r"
                                        "Мира; двор;3;9;39.6;55.75\r");
    EXPECT_EQ(exporter::addressCsvBytes(buildingsExport()), expected);
    EXPECT_EQ(expected.find('\n'), std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(expected[0]), 0xD3u); // "У", no byte-order mark
}

TEST(AddressCsv, EmptyFormIsSavedAsTwoLinesOfTwoSemicolons) {
    testing_support::TempDir dir;
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    // The default table has three columns and two rows, so each line is two semicolons, and
    // progress runs for rows 0 and 1 with last = 1.
    exporter::saveAddressCsv(dir / "empty.csv", exporter::ExportTable(),
                             [&](std::size_t r, std::size_t last) { seen.emplace_back(r, last); });
    EXPECT_EQ(readFile(dir / "empty.csv"), ";;\r;;\r");
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 1}}));
}

TEST(AddressCsv, SaveReplacesAnExistingFile) {
    testing_support::TempDir dir;
    const auto path = dir / "дома.csv";
    testing_support::writeFile(path, std::string(1000, 'x'));
    exporter::saveAddressCsv(path, buildingsExport());
    EXPECT_EQ(readFile(path), exporter::addressCsvBytes(buildingsExport()));
    // Only the target is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A file that cannot be made is reported before the first row; one that fails while its rows are
// written leaves the old file. Either way nothing else is left in the folder.
struct FailedSaveCase {
    const char* name;
    std::function<std::filesystem::path(const testing_support::TempDir&)> prepare;
    bool rowsStarted;
    int reason; // the system's reason the message names
};

// The missing folder and the folder standing in the target's place fail before any row. The
// size-limit case fails once rows are being written; the saved export is 92 bytes, with a 39-byte
// header line.
const FailedSaveCase kFailedSaves[] = {
    {"MissingFolder", [](const testing_support::TempDir& d) { return d / "missing" / "out.csv"; }, false,
     ENOENT},
    {"FolderInPlace",
     [](const testing_support::TempDir& d) {
         std::filesystem::create_directory(d / "out.csv");
         return d / "out.csv";
     },
     false, EISDIR},
    {"FileSizeLimit",
     [](const testing_support::TempDir& d) {
         testing_support::writeFile(d / "out.csv", "old");
         return d / "out.csv";
     },
     true, EFBIG},
};

class FailedSave : public ::testing::TestWithParam<FailedSaveCase> {};

TEST_P(FailedSave, SaysCannotCreateLeavingTheFolderAsItWas) {
    testing_support::TempDir dir;
    const std::filesystem::path target = GetParam().prepare(dir);
    // Only the size-limit case starts with a regular file, whose "old" content must survive.
    const bool hadFile = std::filesystem::is_regular_file(target);
    const auto entries = [&] { return std::distance(std::filesystem::directory_iterator(dir.path()), {}); };
    const auto before = entries();
    exporter::ExportTable table = buildingsExport();
    std::size_t rows = 0;
    try {
        // Its scope ends with the try block, before the checks below.
        const testing_support::FileSizeLimit limit(64);
        exporter::saveAddressCsv(target, table, [&](std::size_t, std::size_t) { ++rows; });
        // Non-fatal, so the folder checks below still run.
        ADD_FAILURE() << "no error";
    } catch (const platform::vcl::FileCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + target.string() + ": " +
                                             std::generic_category().message(GetParam().reason));
    }
    // The file is created before progress first runs, so a failure at creation calls progress zero
    // times.
    EXPECT_EQ(rows > 0, GetParam().rowsStarted);
    if (hadFile) {
        EXPECT_EQ(readFile(target), "old");
    }
    EXPECT_EQ(entries(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedSave, ::testing::ValuesIn(kFailedSaves), testing_support::RowName());

TEST(AddressCsv, FailedSaveLeavesTheOldFileAndNoLeftovers) {
    testing_support::TempDir dir;
    const auto target = dir / "out.csv";
    testing_support::writeFile(target, "old");
    namespace fs = std::filesystem;
    // With the folder read-only, the save must throw and leave the old file and no other entry.
    EXPECT_THROW(testing_support::runWithReadOnlyFolder(
                     dir.path(), [&] { exporter::saveAddressCsv(target, buildingsExport()); }),
                 platform::vcl::FileCreateError);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

} // namespace

#include "exporter/core/AddressCsv.h"
#include "exporter/core/ExportFieldTable.h"
#include "exporter/core/ExportTable.h"
#include "exporter/core/FieldValue.h"
#include "exporter/core/LayerRecords.h"
#include "exporter/core/RecordTable.h"

#include "common/Cp1251.h"
#include "platform/vcl/Errors.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using testing_support::readFile;

std::string cp1251(const std::string& utf8) {
    return common::utf8ToCp1251(utf8);
}

// A small buildings layer: Cyrillic field and street names, a null, a real, a "0".
exporter::ExportTable buildingsExport() {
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
    fields.setType(0, "назв. улицы");
    fields.setType(1, "номер дома");
    fields.setNewName(2, "Этажи€✓");
    return exporter::ExportTable::build(records, fields);
}

TEST(AddressCsv, BytesOfASmallLayer) {
    const std::string expected = cp1251("Улица(1);Дом(2);Этажи€?;Широта;Долгота\r"
                                        "Ленина;12/1;4.5;37.6;55.75\r"
                                        "Мира; двор;3;9;39.6;55.75\r");
    EXPECT_EQ(exporter::addressCsvBytes(buildingsExport()), expected);
    EXPECT_EQ(expected.find('\n'), std::string::npos);
    EXPECT_EQ(static_cast<unsigned char>(expected[0]), 0xD3u); // "У", no byte-order mark
}

TEST(AddressCsv, EmptyFormGivesTwoLinesOfTwoSemicolons) {
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    const std::string bytes = exporter::addressCsvBytes(
        exporter::ExportTable(), [&](std::size_t r, std::size_t last) { seen.emplace_back(r, last); });
    EXPECT_EQ(bytes, ";;\r;;\r");
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 1}}));
}

TEST(AddressCsv, SaveReplacesAnExistingFile) {
    testing_support::TempDir dir;
    const auto path = dir / "дома.csv";
    testing_support::writeFile(path, std::string(1000, 'x'));
    exporter::saveAddressCsv(path, buildingsExport());
    EXPECT_EQ(readFile(path), exporter::addressCsvBytes(buildingsExport()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AddressCsv, SaveIntoAMissingFolderFails) {
    testing_support::TempDir dir;
    EXPECT_THROW(exporter::saveAddressCsv(dir / "missing" / "out.csv", buildingsExport()),
                 platform::vcl::FileCreateError);
}

TEST(AddressCsv, FailedSaveLeavesTheOldFileAndNoLeftovers) {
    testing_support::TempDir dir;
    const auto target = dir / "out.csv";
    testing_support::writeFile(target, "old");
    namespace fs = std::filesystem;
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(dir.path().c_str(), W_OK) == 0) {
        fs::permissions(dir.path(), fs::perms::owner_all);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    EXPECT_THROW(exporter::saveAddressCsv(target, buildingsExport()), platform::vcl::FileCreateError);
    fs::permissions(dir.path(), fs::perms::owner_all);
    EXPECT_EQ(readFile(target), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
}

} // namespace

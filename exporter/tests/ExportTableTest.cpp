/*
 * Checks the export model. ExportFieldTable holds the fields chosen for export, each with a new
 * name and an address role. ExportTable::build turns a RecordTable and those fields into a grid:
 * row 0 is the header, and each later row is a taken record followed by two coordinate columns. A
 * role other than the no-role text belongs to one field at a time and shows in the header as a
 * numbered suffix. applyHeader can later rewrite the header alone.
 */
#include "exporter/core/ExportTable.h"
#include "exporter/core/AddressFieldType.h"
#include "exporter/core/ExportFieldTable.h"
#include "exporter/core/RecordTable.h"

#include <gtest/gtest.h>

namespace {

using exporter::ExportFieldTable;
using exporter::ExportTable;
using exporter::RecordTable;

// Entries 1 to 3 of the role list, which the tests below show giving the suffixes "(1)", "(2)" and
// "(3)"; kNone is the role every field starts with, and it adds no suffix.
const std::string kStreet(exporter::kAddressFieldTypes[1]);
const std::string kHouse(exporter::kAddressFieldTypes[2]);
const std::string kPart(exporter::kAddressFieldTypes[3]);
const std::string kNone(exporter::kNoAddressRole);

// Reads row r across every column; ExportTable::cell takes the column first and the row second,
// and row 0 is the header.
std::vector<std::string> row(const ExportTable& table, std::size_t r) {
    std::vector<std::string> cells;
    for (std::size_t c = 0; c < table.columnCount(); ++c) {
        cells.push_back(table.cell(c, r));
    }
    return cells;
}

using Row = std::vector<std::string>;

// STREET, NUM, KORP with four records: a full one, one with "0" and an empty value only, one with a
// house number only, one with nothing but a "0".
RecordTable addressRecords() {
    RecordTable records;
    // reset fixes the shape before any setValue; centres become "37.j" and "55.j", so a taken
    // record can be traced by its coordinates, e.g. record 2 gives "37.2" and "55.2".
    records.reset({"STREET", "NUM", "KORP"}, 4);
    const char* values[4][3] = {{"Ленина", "5", "0"}, {"", "0", ""}, {"", "7а", ""}, {"0", "", ""}};
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t c = 0; c < 3; ++c) {
            records.setValue(j, c, values[j][c]);
        }
        records.setCenter(j, "37." + std::to_string(j), "55." + std::to_string(j));
    }
    return records;
}

TEST(ExportFieldTable, RolesMoveAndSuffixesFollow) {
    ExportFieldTable fields;
    fields.fill({"STREET", "NUM", "KORP"});
    // fill uses each layer name as the new name with the no-role text, so the header is the bare
    // name.
    EXPECT_EQ(fields.field(1).newName, "NUM");
    EXPECT_EQ(fields.field(1).type, kNone);
    EXPECT_EQ(fields.header(1), "NUM");

    fields.setType(0, kStreet);
    fields.setType(1, kHouse);
    fields.setNewName(0, "Улица");
    // The header is the new name plus the role's suffix: "Улица" with the street role gives
    // "Улица(1)", even though the layer name is STREET.
    EXPECT_EQ(fields.header(0), "Улица(1)");
    EXPECT_EQ(fields.header(1), "NUM(2)");

    // Taking a held role away from another field leaves that field without a role.
    fields.setType(2, kStreet);
    EXPECT_EQ(fields.field(0).type, kNone);
    EXPECT_EQ(fields.header(0), "Улица");
    EXPECT_EQ(fields.header(2), "KORP(1)");

    // "не указан" is never moved: any number of fields may have it.
    fields.setType(1, kNone);
    EXPECT_EQ(fields.header(1), "NUM");
    EXPECT_EQ(fields.field(0).type, kNone);
    EXPECT_EQ(fields.field(2).type, kStreet);

    fields.setType(1, kPart);
    EXPECT_EQ(fields.header(1), "NUM(3)");

    // Filling again resets every new name and role.
    fields.fill({"STREET", "NUM"});
    EXPECT_EQ(fields.header(0), "STREET");
    EXPECT_EQ(fields.field(1).type, kNone);
}

TEST(TypeSuffix, OnlyExactRoleTextsHaveOne) {
    EXPECT_EQ(exporter::TypeSuffix(kHouse), "(2)");
    EXPECT_EQ(exporter::TypeSuffix(kNone), "");
    EXPECT_EQ(exporter::TypeSuffix("Номер дома"), "");
    EXPECT_EQ(exporter::TypeSuffix(""), "");
}

TEST(ExportTable, NoTickedFieldGivesTheEmptyForm) {
    // With no export field the table is the empty form: three columns, a header row and one data
    // row, all empty, whatever the records hold.
    const ExportTable table = ExportTable::build(addressRecords(), ExportFieldTable());
    EXPECT_EQ(table.columnCount(), 3u);
    EXPECT_EQ(table.rowCount(), 2u);
    EXPECT_EQ(row(table, 0), Row(3));
    EXPECT_EQ(row(table, 1), Row(3));
}

TEST(ExportTable, TakesRecordsWithAValueOtherThanZero) {
    ExportFieldTable fields;
    fields.fill({"STREET", "NUM", "KORP"});
    fields.setType(0, kStreet);
    fields.setNewName(0, "Улица");
    const ExportTable table = ExportTable::build(addressRecords(), fields);
    // Only records with a value other than "" and "0" in an exported column are taken: records 1
    // ("", "0", "") and 3 ("0", "", "") drop out, which leaves the header and records 0 and 2,
    // with the two coordinate columns after the fields.
    ASSERT_EQ(table.rowCount(), 3u);
    EXPECT_EQ(row(table, 0), (Row{"Улица(1)", "NUM", "KORP", "Широта", "Долгота"}));
    // Record 0's KORP holds "0" and comes out as an empty cell.
    EXPECT_EQ(row(table, 1), (Row{"Ленина", "5", "", "37.0", "55.0"}));
    EXPECT_EQ(row(table, 2), (Row{"", "7а", "", "37.2", "55.2"}));
}

TEST(ExportTable, ColumnsFollowTheExportFieldsNotTheLayer) {
    ExportFieldTable fields;
    fields.fill({"KORP", "STREET"});
    const ExportTable table = ExportTable::build(addressRecords(), fields);
    // Columns follow the export field order, KORP before STREET; only record 0 has a value other
    // than "0" in either field, so one data row follows the header.
    ASSERT_EQ(table.rowCount(), 2u);
    EXPECT_EQ(row(table, 1), (Row{"", "Ленина", "37.0", "55.0"}));
}

TEST(ExportTable, NoRecordTakenLeavesOneEmptyDataRow) {
    ExportFieldTable fields;
    fields.fill({"KORP"});
    // Records exist, but none has a KORP value: their coordinates must not show up either.
    const ExportTable table = ExportTable::build(addressRecords(), fields);
    // With nothing taken, the table is still a header plus one empty data row, three cells wide:
    // KORP and the two coordinate columns.
    ASSERT_EQ(table.rowCount(), 2u);
    EXPECT_EQ(row(table, 0), (Row{"KORP", "Широта", "Долгота"}));
    EXPECT_EQ(row(table, 1), Row(3));

    RecordTable noFeatures;
    noFeatures.reset({"KORP"}, 0);
    EXPECT_EQ(row(ExportTable::build(noFeatures, fields), 1), Row(3));
}

TEST(ExportTable, LastColumnOfADuplicatedNameWins) {
    RecordTable records;
    records.reset({"NAME", "NAME"}, 2);
    records.setValue(0, 0, "first");
    records.setValue(0, 1, "second");
    records.setValue(1, 0, "only");
    ExportFieldTable fields;
    fields.fill({"NAME"});
    const ExportTable table = ExportTable::build(records, fields);
    // Record 0 fills both NAME columns and exports the later value; record 1 fills only the first
    // and still exports "only", so both records are taken.
    ASSERT_EQ(table.rowCount(), 3u);
    EXPECT_EQ(table.cell(0, 1), "second");
    EXPECT_EQ(table.cell(0, 2), "only");
}

TEST(ExportTable, RenamingRewritesTheHeaderOnly) {
    ExportFieldTable fields;
    fields.fill({"STREET", "NUM"});
    ExportTable table = ExportTable::build(addressRecords(), fields);
    fields.setNewName(1, "Дом");
    fields.setType(1, kHouse);
    // applyHeader rewrites row 0 from the changed fields; the data rows built earlier stay as they
    // were.
    table.applyHeader(fields);
    EXPECT_EQ(row(table, 0), (Row{"STREET", "Дом(2)", "Широта", "Долгота"}));
    EXPECT_EQ(row(table, 1), (Row{"Ленина", "5", "37.0", "55.0"}));
}

} // namespace

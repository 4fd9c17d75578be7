/*
 * Checks how layer data becomes text records. valueText renders each FieldValue alternative as
 * text whatever the system decimal separator is. loadRecords reads a LayerRecords source into a
 * RecordTable: the field names first, then each feature's values and centre, with a progress
 * callback per feature. MemoryLayer serves a layer from memory with scripted failures, so the
 * tests can pin what survives an unreadable row or a failing centre call, and what a new load
 * leaves of an earlier one.
 */
#include "exporter/core/FieldValue.h"
#include "exporter/core/LayerRecords.h"
#include "exporter/core/RecordTable.h"

#include "platform/vcl/Convert.h"
#include "testing/RowName.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using exporter::FieldValue;

// One entry of the table-driven cases: the instance name, the value, and the text valueText must
// give for it.
struct TextCase {
    const char* name;
    FieldValue value;
    const char* text;
};

// Null and an empty string both give "", 0.1 + 0.2 gives "0.3" rather than its full binary
// expansion, whole reals lose the point, large and small reals use an upper-case E, and characters
// outside code page 1251 become "?" while Cyrillic is kept.
const TextCase kTextCases[] = {
    {"null", std::monostate{}, ""},
    {"emptyString", std::string(), ""},
    {"cyrillic", std::string("Ленина"), "Ленина"},
    {"outsideCodePage", std::string("Çamlık ёлка"), "?aml?k ёлка"},
    {"integer", std::int64_t{-125}, "-125"},
    {"real", 37.6, "37.6"},
    {"realFifteenDigits", 0.1 + 0.2, "0.3"},
    {"realWhole", 12.0, "12"},
    {"realLarge", 1.5e20, "1.5E20"},
    {"realSmall", 0.000001, "1E-6"},
    {"true", true, "True"},
    {"false", false, "False"},
};

class ValueTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ValueTextTest, PointWhateverTheSystemSeparator) {
    // The separator is forced to "," so that a "." in the result cannot come from the system
    // setting; EXPECT_EQ does not return on failure, so the saved separator is always put back.
    const char saved = platform::vcl::decimalSeparator();
    platform::vcl::setDecimalSeparator(',');
    EXPECT_EQ(exporter::valueText(GetParam().value), GetParam().text);
    platform::vcl::setDecimalSeparator(saved);
}

// The fourth argument is the name generator that names each instance after its case.
INSTANTIATE_TEST_SUITE_P(Cases, ValueTextTest, ::testing::ValuesIn(kTextCases), testing_support::RowName());

// A layer held in memory; rows listed in `broken` cannot be read, and reading the centre of
// feature `failAt` fails the way a broken control call would.
struct MemoryLayer : exporter::LayerRecords {
    std::vector<std::string> names;
    std::vector<std::vector<FieldValue>> rows;
    // Row numbers, counted from 1, for which rowValues throws instead of returning values.
    std::vector<std::size_t> broken;
    // Number of the feature whose centre X call throws; features are numbered from 1, so the
    // default 0 never triggers a failure.
    std::size_t failAt = 0;

    std::vector<std::string> fieldNames() override { return names; }
    std::size_t featureCount() override { return rows.size(); }
    std::vector<FieldValue> rowValues(std::size_t row) override {
        if (std::find(broken.begin(), broken.end(), row) != broken.end()) {
            throw std::runtime_error("row cannot be read");
        }
        // Rows are numbered from 1, hence row - 1; a number past the list makes at() throw
        // std::out_of_range.
        return rows.at(row - 1);
    }
    double featureCenterX(std::size_t feature) override {
        if (feature == failAt) {
            throw std::runtime_error("control failed");
        }
        // Record j is feature j + 1, so record 0 gets 37.5 + 1 = 38.5.
        return 37.5 + static_cast<double>(feature);
    }
    double featureCenterY(std::size_t feature) override { return 55.25 + static_cast<double>(feature); }
};

TEST(LoadRecords, FillsValuesAndCoordinatesSkippingUnreadableRows) {
    MemoryLayer layer;
    layer.names = {"STREET", "NUM"};
    layer.rows = {{std::string("Ленина"), std::int64_t{5}},
                  {std::string("Мира"), std::monostate{}},
                  {std::string("Садовая"), 2.5, std::string("extra value beyond the fields")}};
    layer.broken = {2};
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    exporter::RecordTable table;
    // The callback receives the feature number and the feature count, once for each feature.
    exporter::loadRecords(layer, table, [&](std::size_t j, std::size_t n) { seen.emplace_back(j, n); });

    // The third row's extra value is dropped, because the two field names fix the number of
    // columns.
    ASSERT_EQ(table.fieldCount(), 2u);
    ASSERT_EQ(table.recordCount(), 3u);
    EXPECT_EQ(table.fieldName(1), "NUM");
    EXPECT_EQ(table.value(0, 0), "Ленина");
    EXPECT_EQ(table.value(0, 1), "5");
    EXPECT_EQ(table.centerX(0), "38.5");
    EXPECT_EQ(table.centerY(0), "56.25");
    // The unreadable record keeps empty values and empty coordinates; the next one loads.
    EXPECT_EQ(table.value(1, 0), "");
    // Row 2 throws before its values are stored, and no coordinates are stored for it either;
    // loading goes on with the next row.
    EXPECT_EQ(table.centerX(1), "");
    EXPECT_EQ(table.centerY(1), "");
    EXPECT_EQ(table.value(2, 1), "2.5");
    // Record 2 is feature 3: 37.5 + 3 = 40.5.
    EXPECT_EQ(table.centerX(2), "40.5");
    EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
}

TEST(LoadRecords, LayerWithoutFeaturesKeepsTheNamesOnly) {
    MemoryLayer layer;
    layer.names = {"A", "B", "C", "D"};
    exporter::RecordTable table;
    // An earlier shape and a stale value that loadRecords has to replace completely.
    table.reset({"OLD"}, 5);
    table.setValue(4, 0, "stale");
    exporter::loadRecords(layer, table);
    EXPECT_EQ(table.fieldCount(), 4u);
    EXPECT_EQ(table.recordCount(), 0u);
    EXPECT_EQ(table.fieldName(3), "D");
}

TEST(LoadRecords, NewLayerShowsNothingOfThePreviousOne) {
    exporter::RecordTable table;
    MemoryLayer small;
    small.names = {"A"};
    small.rows = {{std::string("a1")}, {std::string("a2")}};
    exporter::loadRecords(small, table);
    MemoryLayer wide;
    wide.names = {"X", "Y", "Z"};
    wide.rows = {{std::monostate{}, std::monostate{}, std::monostate{}}, {std::monostate{}}};
    wide.broken = {2};
    // Record 0's values are all null and row 2 cannot be read, so any text left over could only
    // come from the first layer's "a1" and "a2".
    exporter::loadRecords(wide, table);
    for (std::size_t record = 0; record < 2; ++record) {
        for (std::size_t column = 0; column < 3; ++column) {
            EXPECT_EQ(table.value(record, column), "") << record << "," << column;
        }
    }
    EXPECT_EQ(table.centerX(1), "");
}

TEST(LoadRecords, ControlFailureKeepsWhatWasReadSoFar) {
    MemoryLayer layer;
    layer.names = {"A"};
    layer.rows = {{std::string("one")}, {std::string("two")}, {std::string("three")}};
    layer.failAt = 2;
    exporter::RecordTable table;
    // Feature 2's centre call throws out of loadRecords. Its value "two" was already stored, so
    // values are read before the centre, and record 2 is never reached.
    EXPECT_THROW(exporter::loadRecords(layer, table), std::runtime_error);
    EXPECT_EQ(table.value(0, 0), "one");
    EXPECT_EQ(table.value(1, 0), "two");
    EXPECT_EQ(table.value(2, 0), "");
}

TEST(RecordTable, ClearEmptiesEveryCellAndKeepsTheShape) {
    exporter::RecordTable table;
    // A fresh table has the empty form's shape: three fields and one record.
    EXPECT_EQ(table.fieldCount(), 3u);
    EXPECT_EQ(table.recordCount(), 1u);
    table.reset({"A", "B"}, 2);
    table.setValue(1, 1, "x");
    table.setCenter(1, "1", "2");
    // clear empties the names, the values and the centres, but keeps two fields and two records.
    table.clear();
    EXPECT_EQ(table.fieldCount(), 2u);
    EXPECT_EQ(table.recordCount(), 2u);
    EXPECT_EQ(table.fieldName(0), "");
    EXPECT_EQ(table.value(1, 1), "");
    EXPECT_EQ(table.centerY(1), "");
}

} // namespace

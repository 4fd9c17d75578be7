/*
 * Tests the ODBC wrapper against a SQLite ODBC driver, using data sources that OdbcTrackingSource
 * sets up and fills with navigation rows. Each test is skipped when the driver is missing. The
 * cases cover listing the sources, reading rows by column name, the error text of failed connects
 * and queries, and the strict conversion of single computed values.
 */
#include "platform/odbc/Odbc.h"

#include "testing/OdbcTrackingSource.h"
#include "testing/RowName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

using namespace platform::odbc;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

class OdbcTest : public testing::Test {
protected:
    void SetUp() override {
        // Without the driver, none of the data sources can be opened, so the whole fixture is
        // skipped.
        if (testing_support::sqliteOdbcDriver().empty()) {
            GTEST_SKIP() << "the SQLite ODBC driver is not installed";
        }
        testing_support::useTestOdbcConfiguration();
    }
};

TEST_F(OdbcTest, ListsTheConfiguredDataSourcesInOrder) {
    // At the start no source is configured, so the list is expected to be empty before the two
    // sources are made.
    EXPECT_TRUE(dataSourceNames().empty());
    testing_support::OdbcTrackingSource first("Трекинг");
    testing_support::OdbcTrackingSource second("archive");
    // The expected order is not the order of creation, and the Cyrillic name has to survive the
    // round trip.
    EXPECT_THAT(dataSourceNames(), ElementsAre("archive", "Трекинг"));
}

TEST_F(OdbcTest, ReadsRowsByColumnNameUntilTheEnd) {
    testing_support::OdbcTrackingSource source;
    source.db().addNavigator("", {.vehicleId = 7, .gmTime = 100, .course = 90, .x = 37.5, .y = 55.25});
    source.db().addNavigator("", {.vehicleId = 7, .gmTime = 101, .course = 180, .x = 37.75, .y = 55.5});
    Connection connection;
    connection.open(source.name());
    Query query(connection);
    query.open("SELECT GMTime, Course, PositionX, PositionY FROM navdata ORDER BY GMTime");
    EXPECT_FALSE(query.isEmpty());
    // Case-insensitive lookup: "gmtime" finds GMTime.
    EXPECT_TRUE(query.hasColumn("gmtime"));
    EXPECT_FALSE(query.hasColumn("Speed"));
    std::vector<std::pair<int, double>> seen;
    // open has already fetched the first row, so the loop reads before it advances.
    for (; !query.eof(); query.next()) {
        seen.emplace_back(query.asInteger("Course"), query.asFloat("PositionY"));
    }
    EXPECT_THAT(seen, ElementsAre(std::pair(90, 55.25), std::pair(180, 55.5)));

    // Reopening the same Query closes the previous statement first.
    query.open("SELECT GMTime FROM navdata WHERE GMTime > 1000");
    EXPECT_TRUE(query.isEmpty());
    EXPECT_TRUE(query.eof());
    // On an empty result there is no current row, so reading throws ValueError rather than
    // returning 0.
    EXPECT_THROW(query.asInteger("GMTime"), ValueError);
}

TEST_F(OdbcTest, FailuresCarryTheDriverText) {
    testing_support::OdbcTrackingSource source;
    Connection connection;
    EXPECT_THAT([&] { connection.open("no such source"); },
                testing::ThrowsMessage<OdbcError>(HasSubstr("IM002")));
    // The name is a name: attributes after a semicolon cannot reach the driver.
    EXPECT_THROW(connection.open(source.name() + ";Database=/etc/hostname"), OdbcError);
    EXPECT_FALSE(connection.connected());

    connection.open(source.name());
    Query query(connection);
    EXPECT_THAT([&] { query.open("SELECT Nope FROM navdata"); },
                testing::ThrowsMessage<OdbcError>(HasSubstr("Nope")));
    EXPECT_THROW(query.open("SELECT * FROM missing_navdata"), OdbcError);
    // A failed open leaves the query inactive.
    EXPECT_FALSE(query.active());
    connection.close();
    // With the connection closed, open fails before any statement is allocated.
    EXPECT_THROW(query.open("SELECT 1"), OdbcError);
}

struct ValueCase {
    const char* name;
    const char* expression;
    std::optional<int> integer; // nullopt: asInteger fails
    std::optional<double> real; // nullopt: asFloat fails
};

// Each expression is selected as a single column v, and the case states what asInteger and asFloat
// are expected to give. The quoted cases are text values rather than numbers, and NULL fails both
// readers.
const ValueCase kValueCases[] = {
    {"Whole", "42", 42, 42.0},
    {"Negative", "-2147483648", -2147483648, -2147483648.0},
    {"BeyondInt32", "2147483648", std::nullopt, 2147483648.0},
    {"ComputedLarge", "3000000000*2", std::nullopt, 6e9},
    {"Fraction", "86410.75", 86410, 86410.75},
    {"NegativeFraction", "-3.5", -3, -3.5},
    {"Huge", "1e30", std::nullopt, 1e30},
    {"NumericText", "' 12 '", 12, 12.0},
    {"CommaText", "'1,5'", std::nullopt, std::nullopt},
    {"Letters", "'abc'", std::nullopt, std::nullopt},
    {"EmptyText", "''", std::nullopt, std::nullopt},
    {"Null", "NULL", std::nullopt, std::nullopt},
    {"Precise", "37.123456789012", 37, 37.123456789012},
};

class OdbcValue : public OdbcTest, public testing::WithParamInterface<ValueCase> {};

TEST_P(OdbcValue, ConvertsStrictly) {
    const ValueCase& c = GetParam();
    testing_support::OdbcTrackingSource source;
    Connection connection;
    connection.open(source.name());
    Query query(connection);
    query.open(std::string("SELECT ") + c.expression + " AS v");
    ASSERT_FALSE(query.eof());
    if (c.integer) {
        // The upper-case "V" checks that lookup ignores case against the alias v.
        EXPECT_EQ(query.asInteger("V"), *c.integer);
    } else {
        EXPECT_THROW(query.asInteger("V"), ValueError);
    }
    if (c.real) {
        EXPECT_DOUBLE_EQ(query.asFloat("v"), *c.real);
    } else {
        EXPECT_THROW(query.asFloat("v"), ValueError);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OdbcValue, testing::ValuesIn(kValueCases), testing_support::RowName());

} // namespace

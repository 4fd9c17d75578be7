/*
 * Tests route import from a tracking database into the route table. routeQueryText turns a
 * RouteQueryInput into the SQL of its format (black box or navigator) or throws RouteInputError
 * for unusable input, and routeTimeBound turns a date and time into seconds since 1970 for the
 * bounds. RouteImport::run connects through ODBC to a SQLite data source, runs that query and
 * appends each row to Table2 with pixels from the map grid; refreshRoutePixels later recomputes
 * the pixels of stored rows for a new grid. The fixture makes the tables with a script and a
 * tracking source, and skips every import test when the SQLite ODBC driver is missing.
 */
#include "georef/core/RouteImport.h"
#include "georef/core/Tables.h"
#include "platform/vcl/Convert.h"

#include "testing/NumericLocale.h"
#include "testing/OdbcTrackingSource.h"
#include "testing/RowName.h"
#include "testing/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>

namespace georef {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::BlackBoxRow;
using testing_support::NavigatorRow;

// 6 x 5 nodes, 100-pixel cells: lon 37 + 0.01 i, lat 55 + 0.006 j; map 500 x 400.
MapState regularMap(double lonShift = 0.0) {
    // Pixels follow from the nodes: 0.01 degree of longitude is 100 pixels and 0.006 of latitude
    // is 100, so 37.02513, 55.00913 gives 251.3 and 152.2, stored as 251 and 152; 37.05, 55.024 is
    // the corner 500, 400. lonShift moves every node east.
    MapState map;
    map.LevelCount = 1;
    map.MapWidth = {500};
    map.MapHeight = {400};
    map.NodesX = 6;
    map.NodesY = 5;
    map.GridLon = NodeArray(6, 5);
    map.GridLat = NodeArray(6, 5);
    for (std::int32_t i = 0; i < 6; ++i) {
        for (std::int32_t j = 0; j < 5; ++j) {
            map.GridLon(i, j) = 37 + lonShift + 0.01 * i;
            map.GridLat(i, j) = 55 + 0.006 * j;
        }
    }
    // Six nodes across the 500-pixel width make five cells of 100.
    map.GridCellW = 100;
    map.GridCellH = 100;
    return map;
}

// --- Query text ------------------------------------------------------------------------------

struct TextCase {
    const char* name;
    RouteQueryInput input;
    const char* sql;
};

// A black-box query ignores orgCode, trims the device number and forms the time as
// Date1*86400+Time1; a navigator query reads navdata or "<code>_navdata" and, with no limits
// typed, uses NSatellits>3 and PDop<6. Values such as "-0012" and "+0" go in as typed, and the
// speed condition comes last.
const TextCase kTextCases[] = {
    {"BlackBoxTrimsTheDeviceNumber",
     {.deviceNumber = " 42 \t", .orgCode = "ignored here", .startSecond = 86410, .endSecond = 90000},
     "SELECT Nupe as VehicleID, Date1*86400+Time1 as GMTime, Course, PositionX, PositionY FROM navdata WHERE "
     "Flag<>0 AND Nupe=42 AND Date1*86400+Time1>86410 AND Date1*86400+Time1<90000"},
    {"NavigatorWithoutCodeReadsNavdata",
     {.deviceNumber = "7", .formatIndex = 1, .startSecond = -5, .endSecond = 100},
     "SELECT VehicleID, GMTime, Course, PositionX, PositionY FROM navdata WHERE Validity<>0 AND VehicleID=7 "
     "AND "
     "GMTime>-5 AND GMTime<100 AND NSatellits>3 AND PDop<6"},
    {"NavigatorCodeAndSpeedLast",
     {.deviceNumber = "-0012",
      .formatIndex = 2,
      .orgCode = "77",
      .satellites = "+0",
      .pdop = "10",
      .speedAboveZero = true,
      .startSecond = 1,
      .endSecond = 2},
     "SELECT VehicleID, GMTime, Course, PositionX, PositionY FROM 77_navdata WHERE Validity<>0 AND "
     "VehicleID=-0012 AND GMTime>1 AND GMTime<2 AND NSatellits>+0 AND PDop<10 AND Speed>0"},
};

class RouteQueryText : public testing::TestWithParam<TextCase> {};

TEST_P(RouteQueryText, IsTheFormatsOwnText) {
    EXPECT_EQ(routeQueryText(GetParam().input), GetParam().sql);
}

INSTANTIATE_TEST_SUITE_P(Cases, RouteQueryText, testing::ValuesIn(kTextCases), testing_support::RowName());

struct RefusedCase {
    const char* name;
    RouteQueryInput input;
    const char* message;
};

// The device must be a decimal number in 32 bits (2147483648 is one past), the code plain Latin
// text without blanks or SQL, the satellite count a whole number without blanks, and the PDOP
// limit not empty; the message names the field.
const RefusedCase kRefusedCases[] = {
    {"EmptyDevice", {.deviceNumber = "  "}, "Номер устройства"},
    {"DeviceWithSql", {.deviceNumber = "42 OR 1=1"}, "Номер устройства"},
    {"DeviceWithComment", {.deviceNumber = "42--"}, "Номер устройства"},
    {"DeviceHex", {.deviceNumber = "0x2A"}, "Номер устройства"},
    {"DeviceBeyond32Bits", {.deviceNumber = "2147483648"}, "Номер устройства"},
    {"CodeOfBlanks", {.deviceNumber = "1", .formatIndex = 1, .orgCode = " "}, "Код организации"},
    {"CodeWithSql",
     {.deviceNumber = "1", .formatIndex = 1, .orgCode = "x_navdata; DROP TABLE t; --"},
     "Код организации"},
    {"CodeCyrillic", {.deviceNumber = "1", .formatIndex = 1, .orgCode = "мск"}, "Код организации"},
    {"SatellitesWithSql", {.deviceNumber = "1", .formatIndex = 1, .satellites = "3 OR 1=1"}, "спутников"},
    {"SatellitesWithBlank", {.deviceNumber = "1", .formatIndex = 1, .satellites = " 3"}, "спутников"},
    {"SatellitesDecimal", {.deviceNumber = "1", .formatIndex = 1, .satellites = "3,5"}, "спутников"},
    {"PdopWithSql", {.deviceNumber = "1", .formatIndex = 1, .pdop = "6 OR 1=1"}, "PDOP"},
    {"PdopEmpty", {.deviceNumber = "1", .formatIndex = 1, .pdop = ""}, "PDOP"},
};

class RouteInputRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(RouteInputRefused, BeforeAnythingIsSent) {
    const RefusedCase& c = GetParam();
    EXPECT_THAT([&] { routeQueryText(c.input); },
                testing::ThrowsMessage<RouteInputError>(HasSubstr(c.message)));
    // Refused before connecting: a data source that does not exist is never asked.
    testing_support::TempDir dir;
    platform::dataset::Table table2(dir / "unused.db", kRouteTable, routePointFields());
    RouteImport import;
    // A source that doesn't exist would raise an ODBC error; getting RouteInputError shows the
    // input is checked before any connection.
    EXPECT_THROW(import.run("no such source", c.input, table2, regularMap()), RouteInputError);
}

INSTANTIATE_TEST_SUITE_P(Cases, RouteInputRefused, testing::ValuesIn(kRefusedCases),
                         testing_support::RowName());

// The PDOP limit as typed with the system's decimal separator, and its form in the query
// (nullptr: refused).
struct PdopCase {
    const char* name;
    char separator;
    const char* typed;
    const char* sql;
};

// The typed separator becomes a point, a missing whole part becomes 0 ("-,25" to "-0.25") and a
// trailing separator is dropped ("7," to "7"); a whole number stays as typed. The other separator,
// an exponent, a blank or more than 32 bits in the whole part is refused.
const PdopCase kPdopCases[] = {
    {"UsersComma", ',', "6,5", "6.5"},
    {"PointWhereItIsTheSeparator", '.', "6.5", "6.5"},
    {"WholeNumberAsTyped", ',', "+06", "+06"},
    {"NoWholePart", ',', "-,25", "-0.25"},
    {"NoFraction", ',', "7,", "7"},
    {"PointUnderAComma", ',', "6.5", nullptr},
    {"CommaUnderAPoint", '.', "6,5", nullptr},
    {"SeparatorAlone", ',', ",", nullptr},
    {"TwoSeparators", ',', "6,5,1", nullptr},
    {"Exponent", ',', "6e1", nullptr},
    {"Blank", ',', "6,5 ", nullptr},
    {"WholePartBeyond32Bits", ',', "2147483648,5", nullptr},
};

class RoutePdopLimit : public testing::TestWithParam<PdopCase> {};

TEST_P(RoutePdopLimit, GoesIntoTheQueryWithAPoint) {
    const PdopCase& c = GetParam();
    // The separator is set before each case, since conversion depends on it.
    platform::vcl::setDecimalSeparator(c.separator);
    const RouteQueryInput input{.deviceNumber = "1", .formatIndex = 1, .pdop = c.typed};
    if (c.sql != nullptr) {
        EXPECT_THAT(routeQueryText(input), testing::EndsWith(std::string(" AND PDop<") + c.sql));
    } else {
        EXPECT_THAT([&] { routeQueryText(input); },
                    testing::ThrowsMessage<RouteInputError>(HasSubstr("PDOP")));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RoutePdopLimit, testing::ValuesIn(kPdopCases), testing_support::RowName());

struct BoundCase {
    const char* name;
    int year, month, day, msecOfDay, hour, minute, second;
    std::optional<std::int32_t> seconds; // nullopt: refused
};

// 1970-01-02 00:00:10 is 86400 + 10 = 86410; the date picker's noon is ignored and 01:00:00 gives
// 86400 + 3600 = 90000. 2038-01-19 03:14:07 is 2^31 - 1, one second later is refused, and
// 1901-12-13 00:00:00 is below -2^31.
const BoundCase kBoundCases[] = {
    {"TenSecondsIntoTheSecondDay", 1970, 1, 2, 0, 0, 0, 10, 86410},
    {"DatePickerTimeOfDayDropped", 1970, 1, 2, 43200000, 1, 0, 0, 90000},
    {"BeforeTheEpoch", 1969, 12, 31, 0, 23, 59, 59, -1},
    {"LastSecondOf32Bits", 2038, 1, 19, 0, 3, 14, 7, 2147483647},
    {"PastThe32BitRange", 2038, 1, 19, 0, 3, 14, 8, std::nullopt},
    {"FarPast", 1901, 12, 13, 0, 0, 0, 0, std::nullopt},
};

class RouteTimeBound : public testing::TestWithParam<BoundCase> {};

TEST_P(RouteTimeBound, CountsSecondsSince1970) {
    const BoundCase& c = GetParam();
    if (c.seconds) {
        EXPECT_EQ(routeTimeBound(c.year, c.month, c.day, c.msecOfDay, c.hour, c.minute, c.second),
                  *c.seconds);
    } else {
        EXPECT_THROW(routeTimeBound(c.year, c.month, c.day, c.msecOfDay, c.hour, c.minute, c.second),
                     RouteInputError);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RouteTimeBound, testing::ValuesIn(kBoundCases), testing_support::RowName());

TEST(RouteFormat, OrganisationCodeOnlyForTheNavigator) {
    EXPECT_FALSE(orgCodeEnabled(0));
    EXPECT_TRUE(orgCodeEnabled(1));
}

// --- Import through the SQLite ODBC driver ---------------------------------------------------

class RouteImportTest : public testing::Test {
protected:
    // A skip here leaves source and tables unset, and the test body doesn't run. The tracking
    // source is made first, then the script creates the route tables in dir, and only then are
    // they opened.
    void SetUp() override {
        if (testing_support::sqliteOdbcDriver().empty()) {
            GTEST_SKIP() << "the SQLite ODBC driver is not installed";
        }
        source.emplace();
        const std::string command = "bash '" +
                                    (testing_support::sourceDir() / "scripts/make-georef-tables").string() +
                                    "' '" + dir.path().string() + "' >/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        tables.emplace(dir.path());
        tables->open();
    }

    std::vector<RoutePoint> route() const {
        std::vector<RoutePoint> rows;
        for (int i = 0; i < tables->Table2.recordCount(); ++i) {
            rows.push_back(readRoutePoint(tables->Table2.rowAt(i)));
        }
        return rows;
    }

    std::vector<std::int32_t> times() const {
        std::vector<std::int32_t> out;
        for (const auto& p : route()) {
            out.push_back(p.GMTime);
        }
        return out;
    }

    // Imports from the fixture's tracking source into Table2 through the one RouteImport, so its
    // connection carries over between calls.
    RouteImportResult run(const RouteQueryInput& input, const MapState& map = regularMap()) {
        return import.run(source->name(), input, tables->Table2, map);
    }

    // Held as optionals so nothing is built before the driver check in SetUp.
    std::optional<testing_support::OdbcTrackingSource> source;
    testing_support::TempDir dir;
    std::optional<Tables> tables;
    RouteImport import;
};

// Device " 42 " from 1970-01-02 00:00:10 to 01:00:00, both bounds strict.
RouteQueryInput blackBoxQuery() {
    // The bounds are 86410 and 86400 + 3600 = 90000.
    return {.deviceNumber = " 42 ",
            .startSecond = routeTimeBound(1970, 1, 2, 0, 0, 0, 10),
            .endSecond = routeTimeBound(1970, 1, 2, 0, 1, 0, 0)};
}

void addBlackBoxTrack(testing_support::TrackingDatabase& db) {
    // With strict bounds the rows at Time1 10 and 3600 are left out, as are device 43 and the row
    // with Flag 0; the query returns Time1 11, 50 and 60, and the one with no longitude is
    // skipped, so two rows are appended.
    db.addBlackBox({.nupe = 42, .date1 = 1, .time1 = 10, .x = 37.0, .y = 55.0}); // on the start bound
    db.addBlackBox({.nupe = 42, .date1 = 1, .time1 = 11, .course = 90, .x = 37.02513, .y = 55.00913});
    db.addBlackBox({.nupe = 42, .date1 = 1, .time1 = 50, .course = 45, .y = 55.0}); // NULL longitude
    db.addBlackBox({.nupe = 42, .date1 = 1, .time1 = 60, .course = 180, .x = 37.05, .y = 55.024});
    db.addBlackBox({.nupe = 43, .date1 = 1, .time1 = 70, .x = 37.01, .y = 55.01}); // another device
    db.addBlackBox({.nupe = 42, .date1 = 1, .time1 = 80, .x = 37.01, .y = 55.01, .flag = 0}); // flagged off
    db.addBlackBox({.nupe = 42, .date1 = 1, .time1 = 3600, .x = 37.01, .y = 55.01}); // on the end bound
}

TEST_F(RouteImportTest, BlackBoxTrackIsAppendedWithTheTypedDeviceAndItsPixels) {
    addBlackBoxTrack(source->db());
    const RouteImportResult result = run(blackBoxQuery());
    EXPECT_EQ(result.appended, 2);
    EXPECT_EQ(result.skipped, 1) << "the row without a longitude";
    const auto rows = route();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].VehicleID, 42);
    // Date1 1 and Time1 11: 86400 + 11.
    EXPECT_EQ(rows[0].GMTime, 86411);
    EXPECT_DOUBLE_EQ(rows[0].PositionX, 37.02513);
    EXPECT_DOUBLE_EQ(rows[0].PositionY, 55.00913);
    EXPECT_EQ(rows[0].PixelX, 251);
    EXPECT_EQ(rows[0].PixelY, 152);
    EXPECT_EQ(rows[0].Course, 90);
    EXPECT_EQ(rows[1].GMTime, 86460);
    // 37.05, 55.024 is the far corner of regularMap: 500, 400.
    EXPECT_EQ(rows[1].PixelX, 500);
    EXPECT_EQ(rows[1].PixelY, 400);
    EXPECT_EQ(rows[1].Course, 180);
    EXPECT_TRUE(import.queryOpen()) << "the query stays open until the next import or the window closes";
    EXPECT_TRUE(import.connected());
    import.close();
    EXPECT_FALSE(import.connected());
}

TEST_F(RouteImportTest, ImportingTwiceAddsToWhatTheTableHolds) {
    addBlackBoxTrack(source->db());
    // A row already in the table stays first, and each import appends after what is there.
    tables->Table2.append();
    tables->Table2.setInteger("VehicleID", 1);
    tables->Table2.setInteger("GMTime", -1);
    tables->Table2.post();
    run(blackBoxQuery());
    run(blackBoxQuery());
    // Two imports add the same two rows twice after the hand-made row.
    EXPECT_THAT(times(), ElementsAre(-1, 86411, 86460, 86411, 86460));
    // Still there after the table is read again from its file.
    tables->Table2.refresh();
    EXPECT_EQ(tables->Table2.recordCount(), 5);
}

TEST_F(RouteImportTest, DeviceNumberOfTheTrackIsTheTypedOne) {
    // The black-box device column is compared as a number: "042" finds device 42.
    addBlackBoxTrack(source->db());
    RouteQueryInput input = blackBoxQuery();
    input.deviceNumber = "042";
    run(input);
    for (const auto& p : route()) {
        // The stored device is 42, not the "042" that was typed.
        EXPECT_EQ(p.VehicleID, 42);
    }
    EXPECT_EQ(route().size(), 2u);
}

struct NavigatorCase {
    const char* name;
    std::string code;
    std::string satellites;
    std::string pdop;
    bool speed;
    std::vector<std::int32_t> times;
};

// Uses the fixture for the database and parameters for the filters.
class RouteImportNavigator : public RouteImportTest, public testing::WithParamInterface<NavigatorCase> {};

TEST_P(RouteImportNavigator, FiltersAsTheFormatSays) {
    const NavigatorCase& c = GetParam();
    // The PDOP limits of the cases are typed with a comma.
    platform::vcl::setDecimalSeparator(',');
    auto& db = source->db();
    // The same eight rows go into navdata (times 1001 to 1008) and org77_navdata (2001 to 2008),
    // so the times show which table was read. Rows 2, 4, 6, 7 and 8 each fail one filter: three
    // satellites, PDOP 6, speed 0, Validity 0, vehicle 8.
    for (const std::string code : {"", "org77"}) {
        const long long base = code.empty() ? 1000 : 2000;
        db.addNavigator(code, {.vehicleId = 7, .gmTime = base + 1, .x = 37.01, .y = 55.01});
        db.addNavigator(code, {.vehicleId = 7, .gmTime = base + 2, .x = 37.01, .y = 55.01, .satellites = 3});
        db.addNavigator(code, {.vehicleId = 7, .gmTime = base + 3, .x = 37.01, .y = 55.01, .satellites = 4});
        db.addNavigator(code, {.vehicleId = 7, .gmTime = base + 4, .x = 37.01, .y = 55.01, .pdop = 6.0});
        db.addNavigator(code, {.vehicleId = 7, .gmTime = base + 5, .x = 37.01, .y = 55.01, .pdop = 5.9});
        db.addNavigator(code, {.vehicleId = 7, .gmTime = base + 6, .x = 37.01, .y = 55.01, .speed = 0.0});
        db.addNavigator(code, {.vehicleId = 7, .gmTime = base + 7, .x = 37.01, .y = 55.01, .validity = 0});
        db.addNavigator(code, {.vehicleId = 8, .gmTime = base + 8, .x = 37.01, .y = 55.01});
    }
    // A black-box row in navdata has no navigator columns and is never read as one.
    db.addBlackBox({.nupe = 7, .date1 = 0, .time1 = 1009, .x = 37.01, .y = 55.01});
    // The window 0 to 3000 holds both tables' times.
    run({.deviceNumber = "7",
         .formatIndex = 1,
         .orgCode = c.code,
         .satellites = c.satellites,
         .pdop = c.pdop,
         .speedAboveZero = c.speed,
         .startSecond = 0,
         .endSecond = 3000});
    EXPECT_EQ(times(), c.times);
}

// The default limits drop 1002 and 1004, speed above zero also drops 1006, limits of 2 and 7 keep
// 2002 and 2004, and a PDOP limit of 6,5 keeps 1004.
const NavigatorCase kNavigatorCases[] = {
    {"EmptyCodeReadsNavdata", "", "3", "6", false, {1001, 1003, 1005, 1006}},
    {"CodeReadsItsOwnTable", "org77", "3", "6", false, {2001, 2003, 2005, 2006}},
    {"SpeedAboveZero", "", "3", "6", true, {1001, 1003, 1005}},
    {"LooserLimits", "org77", "2", "7", false, {2001, 2002, 2003, 2004, 2005, 2006}},
    {"DecimalPdopInTheUsersForm", "", "3", "6,5", false, {1001, 1003, 1004, 1005, 1006}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RouteImportNavigator, testing::ValuesIn(kNavigatorCases),
                         testing_support::RowName());

TEST_F(RouteImportTest, RowsThatDoNotConvertAreSkipped) {
    auto& db = source->db();
    db.addNavigator("", {.vehicleId = 7, .gmTime = 1, .course = 10, .x = 37.01, .y = 55.01});
    // Course as text, coordinates with a comma, a course beyond 32 bits and a NULL course are the
    // four rows skipped; the time 4.5 is cut to 4 and the row is kept.
    db.exec("INSERT INTO navdata (VehicleID, GMTime, Validity, NSatellits, PDop, Speed, Course, PositionX, "
            "PositionY)"
            " VALUES (7, 2, 1, 8, 2, 1, 'north', 37.01, 55.01),"    // course as text
            "        (7, 3, 1, 8, 2, 1, 20, '37,01', 55.01),"       // comma decimal text
            "        (7, 4.5, 1, 8, 2, 1, 30, 37.01, 55.01),"       // fractional time: truncated
            "        (7, 5, 1, 8, 2, 1, 4000000000, 37.01, 55.01)," // course beyond 32 bits
            "        (7, 6, 1, 8, 2, 1, NULL, 37.01, 55.01)");      // NULL course
    db.addNavigator("", {.vehicleId = 7, .gmTime = 7, .course = 40, .x = 37.01, .y = 55.01});
    const RouteImportResult result =
        run({.deviceNumber = "7", .formatIndex = 1, .startSecond = 0, .endSecond = 10});
    EXPECT_EQ(result.skipped, 4);
    EXPECT_THAT(times(), ElementsAre(1, 4, 7));
}

TEST_F(RouteImportTest, PointsTheGridCannotPlaceAreSkipped) {
    addBlackBoxTrack(source->db());
    // All longitudes equal 37.0, so no point can be placed and all three returned rows are
    // skipped, the one with no longitude included.
    MapState flat = regularMap();
    for (std::int32_t i = 0; i < flat.NodesX; ++i) {
        for (std::int32_t j = 0; j < flat.NodesY; ++j) {
            flat.GridLon(i, j) = 37.0;
        }
    }
    const RouteImportResult result = run(blackBoxQuery(), flat);
    EXPECT_EQ(result.appended, 0);
    EXPECT_EQ(result.skipped, 3);
    EXPECT_TRUE(tables->Table2.isEmpty());
}

TEST_F(RouteImportTest, AFailingQueryAppendsNothing) {
    addBlackBoxTrack(source->db());
    // Two rows from a successful import; each failure below must leave them as they are.
    run(blackBoxQuery());
    RouteQueryInput input{.deviceNumber = "42", .formatIndex = 1, .orgCode = "nosuch"};
    // The code names a table that doesn't exist, and the ODBC error names nosuch_navdata.
    EXPECT_THAT([&] { run(input); },
                testing::ThrowsMessage<platform::odbc::OdbcError>(HasSubstr("nosuch_navdata")));
    EXPECT_EQ(tables->Table2.recordCount(), 2);
    EXPECT_THROW(import.run("no such source", blackBoxQuery(), tables->Table2, regularMap()),
                 platform::odbc::OdbcError);
    EXPECT_EQ(tables->Table2.recordCount(), 2);
    // A result without the five declared columns cannot be opened either.
    source->db().exec("CREATE TABLE short_navdata (VehicleID, GMTime, Validity, NSatellits, PDop, PositionX, "
                      "PositionY)");
    input.orgCode = "short";
    EXPECT_THROW(run(input), std::exception);
    EXPECT_EQ(tables->Table2.recordCount(), 2);
}

TEST_F(RouteImportTest, RefreshRecomputesPixelsThroughTheNewGrid) {
    addBlackBoxTrack(source->db());
    run(blackBoxQuery());
    // Row 2 is at 37.03, 55.012 with pixels set by hand and no course.
    tables->Table2.append(); // a point added by hand, without a course
    tables->Table2.setInteger("VehicleID", 1);
    tables->Table2.setInteger("GMTime", -1);
    tables->Table2.setFloat("PositionX", 37.03);
    tables->Table2.setFloat("PositionY", 55.012);
    tables->Table2.setInteger("PixelX", 300);
    tables->Table2.setInteger("PixelY", 200);
    tables->Table2.post();

    // A grid 0.01 degrees further east puts every point 100 pixels further west.
    const RouteRefreshResult result = refreshRoutePixels(tables->Table2, regularMap(0.01));
    // Refresh covers all three rows, the hand-made one included: 37.02513 gives 151.3, so 151;
    // 37.05 gives 400; 37.03 gives 200, while PixelY stays 152.
    EXPECT_EQ(result.updated, 3);
    const auto rows = route();
    EXPECT_EQ(rows[0].PixelX, 151);
    EXPECT_EQ(rows[0].PixelY, 152);
    EXPECT_EQ(rows[1].PixelX, 400);
    EXPECT_EQ(rows[2].PixelX, 200);
    EXPECT_TRUE(tables->Table2.rowAt(2).isNull("Course")) << "no other field changes";
    EXPECT_EQ(rows[0].Course, 90);

    // Rows the grid cannot place keep their pixels.
    MapState flat = regularMap();
    // All latitudes equal 55.0, so every row fails and keeps the pixels it had.
    for (std::int32_t j = 0; j < flat.NodesY; ++j) {
        for (std::int32_t i = 0; i < flat.NodesX; ++i) {
            flat.GridLat(i, j) = 55.0;
        }
    }
    const RouteRefreshResult failed = refreshRoutePixels(tables->Table2, flat);
    EXPECT_EQ(failed.failed, 3);
    // Closing and opening the tables again starts with an empty route.
    tables->close();
    tables->open();
    EXPECT_TRUE(tables->Table2.isEmpty()) << "and the next start empties the route";
}

} // namespace
} // namespace georef

namespace georef {
namespace {

TEST_F(RouteImportTest, TheDemoTrackImportsInBothFormats) {
    // The demo maker registers its source in the user's configuration: here a file of the test.
    const auto database = dir / "demo-tracking.db";
    // The numbers after the source name are the corners of regularMap(): 37.0, 55.0 and 37.05 (37
    // + 0.01 * 5), 55.024 (55 + 0.006 * 4).
    const std::string command = "ODBCINI='" + (dir / "demo-odbc.ini").string() + "' bash '" +
                                (testing_support::sourceDir() / "scripts/make-demo-tracking").string() +
                                "' '" + database.string() + "' demo_source 37.0 55.0 37.05 55.024 >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_THAT(testing_support::readFile(dir / "demo-odbc.ini"), HasSubstr("[demo_source]"));
    testing_support::registerSqliteDataSource("demo_source", database);

    // The largest 32-bit value as the end bound, so no point of the track is cut off by time.
    const std::int32_t all = std::numeric_limits<std::int32_t>::max();
    RouteQueryInput input{.deviceNumber = "1001", .startSecond = 0, .endSecond = all};
    RouteImportResult blackBox = import.run("demo_source", input, tables->Table2, regularMap());
    EXPECT_EQ(blackBox.appended, 1440);
    EXPECT_EQ(blackBox.skipped, 0);
    // Navigator imports from navdata and from demo_navdata add to the black-box rows already in
    // Table2.
    for (const std::string code : {"", "demo"}) {
        input.formatIndex = 1;
        input.orgCode = code;
        const RouteImportResult navigator = import.run("demo_source", input, tables->Table2, regularMap());
        EXPECT_GT(navigator.appended, 500) << code;
        EXPECT_LT(navigator.appended, 1440) << "the satellite and PDOP limits leave some points out";
    }
    // Row 0 comes from the first import, the black-box one.
    const RoutePoint first = readRoutePoint(tables->Table2.rowAt(0));
    EXPECT_EQ(first.VehicleID, 1001);
    EXPECT_GE(first.PixelX, 0);
    EXPECT_LE(first.PixelX, 500) << "the track lies on the map it was made for";
    import.close();
    // The source registered for this test is removed again.
    testing_support::removeDataSource("demo_source");
}

} // namespace
} // namespace georef

namespace georef {
namespace {

TEST_F(RouteImportTest, AFailureWhileMovingOnKeepsTheRowsCopiedSoFar) {
    auto& db = source->db();
    // Four navigator rows at times 1 to 4.
    for (int t = 1; t <= 4; ++t) {
        db.addNavigator("", {.vehicleId = 7, .gmTime = t, .x = 37.01, .y = 55.01});
    }
    // A source whose third row fails inside the database while the cursor moves to it.
    db.exec("CREATE VIEW broken_navdata AS SELECT VehicleID, GMTime, Validity, NSatellits, PDop, Speed, "
            "CASE WHEN GMTime = 3 THEN abs(-9223372036854775807 - 1) ELSE Course END AS Course, PositionX, "
            "PositionY FROM navdata");
    const RouteQueryInput input{.deviceNumber = "7", .formatIndex = 1, .orgCode = "broken", .endSecond = 10};
    EXPECT_THROW(run(input), platform::odbc::OdbcError);
    // Rows 1 and 2 stay in the table, and after the refresh they are still in the file.
    EXPECT_THAT(times(), ElementsAre(1, 2));
    tables->Table2.refresh();
    EXPECT_THAT(times(), ElementsAre(1, 2)) << "committed to the file";
}

} // namespace
} // namespace georef

namespace georef {
namespace {

// The C library's numbers in the users' form (decimal ","), as the application object leaves them
// before a program sets them back: the driver still hands fractional coordinates over whole.
TEST_F(RouteImportTest, FractionalCoordinatesArriveWholeUnderTheUsersLocale) {
    // Sets the C library's number format to the users' locale for the whole test; the test is
    // skipped if that locale can't be set.
    testing_support::NumericLocale numbers(testing_support::kUsersLocale);
    if (!numbers.ok()) {
        GTEST_SKIP() << testing_support::kUsersLocale << " is not generated on this machine";
    }
    auto& db = source->db();
    db.addBlackBox({.nupe = 42, .date1 = 1, .time1 = 11, .course = 90, .x = 37.02513, .y = 55.00913});
    db.addNavigator(
        "", {.vehicleId = 42, .gmTime = 90000, .x = 37.04321, .y = 55.01213, .pdop = 2.5, .speed = 0.5});
    // The black-box row at time 86411 is inside blackBoxQuery's bounds.
    EXPECT_EQ(run(blackBoxQuery()).appended, 1);
    // The PDOP limit typed in the users' form reaches the driver with a point.
    platform::vcl::setDecimalSeparator(',');
    // The PDOP limit 2,6 is above the row's 2.5, and its speed of 0.5 passes Speed>0, so one row
    // is added.
    EXPECT_EQ(run({.deviceNumber = "42",
                   .formatIndex = 1,
                   .pdop = "2,6",
                   .speedAboveZero = true,
                   .startSecond = 0,
                   .endSecond = 100000})
                  .appended,
              1);
    EXPECT_THAT(import.commandText(), testing::EndsWith(" AND PDop<2.6 AND Speed>0"));
    const auto rows = route();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_DOUBLE_EQ(rows[0].PositionX, 37.02513);
    EXPECT_DOUBLE_EQ(rows[0].PositionY, 55.00913);
    EXPECT_EQ(rows[0].PixelX, 251);
    EXPECT_EQ(rows[0].PixelY, 152);
    EXPECT_DOUBLE_EQ(rows[1].PositionX, 37.04321);
    EXPECT_DOUBLE_EQ(rows[1].PositionY, 55.01213);
    // 37.04321 is 432.1 pixels from 37 and 55.01213 is 202.2 from 55: stored as 432 and 202.
    EXPECT_EQ(rows[1].PixelX, 432);
    EXPECT_EQ(rows[1].PixelY, 202);
}

} // namespace
} // namespace georef

/*
 * Tests parseGeoSet on GeoSet text in CP1251. One case checks the values read and the defaults
 * left for missing keys. A table of malformed inputs checks that each is refused with a MapError
 * whose message holds a given fragment.
 */
#include "platform/mapcontrol/GeoSetFile.h"
#include "platform/mapcontrol/MapObjects.h"
#include "platform/vcl/Cp1251.h"
#include "testing/RowName.h"

#include <gtest/gtest.h>

using platform::mapcontrol::MapError;
using platform::mapcontrol::detail::parseGeoSet;

namespace {

// The source text is UTF-8 and is converted so the parser sees the bytes as a GeoSet file holds
// them.
std::string cp1251(const std::string& utf8) {
    return platform::vcl::utf8ToCp1251(utf8);
}

TEST(GeoSetFile, ReadsKeysInTableNumberOrderWithDefaults) {
    // Keys come in mixed case, and tables come in the order 2, 10, 1, to show that keys match
    // regardless of case and that tables are sorted by number, not as text.
    const std::string text = cp1251("\r\n!GEOSET\r\n!VERSION 100\r\nbegin_metadata\r\n"
                                    "\"\\GEOSET\\NAME\" = \"Город \"Север\"\"\r\n"
                                    "\"\\geoset\\center\" = \"37.5,55.25\"\r\n"
                                    "\"\\GEOSET\\ZOOMLEVEL\" = \"12.5\"\r\n"
                                    "\"\\TABLE\\2\\FILE\" = \"data\\Дома.TAB\"\r\n"
                                    "\"\\TABLE\\2\\ISVISIBLE\" = \"FALSE\"\r\n"
                                    "\"\\TABLE\\2\\ZOOM\\MAX\" = \"3\"\r\n"
                                    "\"\\TABLE\\10\\FILE\" = \"c.tab\"\r\n"
                                    "\"\\TABLE\\1\\FILE\" = \"roads.tab\"\r\n"
                                    "\"\\TABLE\\1\\DESCRIPTION\" = \"Улицы\"\r\n"
                                    "\"\\SOMETHING\\ELSE\" = \"ignored\"\r\n"
                                    "end_metadata\r\n");
    const auto doc = parseGeoSet(text);
    // Quotes inside the quoted value are kept in the name.
    EXPECT_EQ(doc.name, "Город \"Север\"");
    EXPECT_EQ(doc.centerX, 37.5);
    EXPECT_EQ(doc.centerY, 55.25);
    EXPECT_EQ(doc.zoom, 12.5);
    EXPECT_FALSE(doc.mapUnit.has_value()); // miles
    ASSERT_EQ(doc.tables.size(), 3u);
    EXPECT_EQ(doc.tables[0].file, "roads.tab");
    EXPECT_EQ(doc.tables[0].description, "Улицы");
    EXPECT_FALSE(doc.tables[0].visible.has_value());
    // Backslashes in a table path come out as '/', and the Cyrillic name survives the decoding.
    EXPECT_EQ(doc.tables[1].file, "data/Дома.TAB");
    EXPECT_FALSE(doc.tables[1].description.has_value());
    EXPECT_EQ(doc.tables[1].visible, false);
    // Keys other than FILE, DESCRIPTION and ISVISIBLE stay reachable by the rest of the key path
    // after the table number.
    ASSERT_NE(doc.tables[1].key("ZOOM\\MAX"), nullptr);
    EXPECT_EQ(*doc.tables[1].key("ZOOM\\MAX"), "3");
    EXPECT_EQ(doc.tables[2].file, "c.tab");
}

struct BadCase {
    const char* name;
    const char* text;
    // A fragment that must occur somewhere in the error text, not the whole message.
    const char* reason;
};

// The rows cover a ';' between centre coordinates, a decimal comma in the zoom, an unknown map
// unit code, and unit values too large or too negative for any integer.
const BadCase kBadCases[] = {
    {"Empty", "", "not a GeoSet"},
    {"OtherText", "hello\r\nbegin_metadata\r\nend_metadata\r\n", "not a GeoSet"},
    {"NoMetadata", "!GEOSET\r\n!VERSION 100\r\n", "no metadata"},
    {"Truncated", "!GEOSET\r\nbegin_metadata\r\n\"\\GEOSET\\NAME\" = \"x\"\r\n", "without end_metadata"},
    {"BrokenLine", "!GEOSET\r\nbegin_metadata\r\n\"\\GEOSET\\NAME\" \"x\"\r\nend_metadata\r\n", "line 3"},
    {"BadCenter", "!GEOSET\r\nbegin_metadata\r\n\"\\GEOSET\\CENTER\" = \"1;2\"\r\nend_metadata\r\n",
     "CENTER"},
    {"BadZoom", "!GEOSET\r\nbegin_metadata\r\n\"\\GEOSET\\ZOOMLEVEL\" = \"1,5\"\r\nend_metadata\r\n",
     "ZOOMLEVEL"},
    {"UnknownUnit", "!GEOSET\r\nbegin_metadata\r\n\"\\GEOSET\\MAPUNIT\" = \"99\"\r\nend_metadata\r\n",
     "MAPUNIT"},
    {"UnitBeyondAnyInteger",
     "!GEOSET\r\nbegin_metadata\r\n\"\\GEOSET\\MAPUNIT\" = \"1.67772e+308\"\r\nend_metadata\r\n", "MAPUNIT"},
    {"NegativeUnitBeyondAnyInteger",
     "!GEOSET\r\nbegin_metadata\r\n\"\\GEOSET\\MAPUNIT\" = \"-4e9\"\r\nend_metadata\r\n", "MAPUNIT"},
    {"TableWithoutFile",
     "!GEOSET\r\nbegin_metadata\r\n\"\\TABLE\\1\\DESCRIPTION\" = \"x\"\r\nend_metadata\r\n",
     "table 1 names no file"},
};

class GeoSetFileBad : public ::testing::TestWithParam<BadCase> {};

TEST_P(GeoSetFileBad, IsRefusedWithTheReason) {
    try {
        parseGeoSet(GetParam().text);
        // Reached only if no exception was thrown. An exception of another type escapes the catch
        // and also fails the case.
        FAIL() << "accepted";
    } catch (const MapError& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().reason), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GeoSetFileBad, ::testing::ValuesIn(kBadCases), testing_support::RowName());

} // namespace

#pragma once

#include "georef/core/MapState.h"
#include "platform/dataset/Table.h"
#include "platform/odbc/Odbc.h"
#include "platform/vcl/Errors.h"

#include <cstdint>
#include <string>
#include <string_view>

// Import of one vehicle's track from the tracking database into the route table, and the
// recomputation of the route's pixels through the current grid.
namespace georef {

// Typed route parameters that would change the query's meaning; the text says which and why.
class RouteInputError : public platform::vcl::Exception {
public:
    using Exception::Exception;
};

// The route parameters as the window holds them.
struct RouteQueryInput {
    std::string deviceNumber{};   // Edit34 as typed
    int formatIndex = 0;          // ComboBox1: 0 black box, anything else navigator
    std::string orgCode{};        // Edit40, navigator only
    std::string satellites = "3"; // Edit44: a point needs more satellites than this
    std::string pdop = "6";       // Edit45: a point needs a PDOP below this (decimal separator of the system)
    bool speedAboveZero = false;  // CheckBox2
    std::int32_t startSecond = 0; // exclusive bounds, seconds since 1970-01-01 00:00
    std::int32_t endSecond = 0;
};

// A time bound from the two pickers: the whole days from 1970-01-01 to the date picker's value
// (its time of day is dropped) plus the time picker's hour, minute and second; no time zone.
// Refuses (RouteInputError) a moment outside the signed 32-bit seconds of the database.
std::int32_t routeTimeBound(int year, int month, int day, int msecOfDay, int hour, int minute, int second);

// The typed device number without leading and trailing blanks and control characters.
std::string trimDeviceNumber(std::string_view typed);

// The query text of the chosen format. Refuses, before anything is sent, a device number or a
// satellite limit that is not a whole number within 32 bits, a PDOP limit that is not a decimal
// number written with the system's decimal separator (whole part within 32 bits; it goes into the
// query with "."), and an organisation code that is not a plain name (Latin letters, digits,
// underscore), so typed text never becomes SQL.
std::string routeQueryText(const RouteQueryInput& input);

// ComboBox1Change: the organisation code is used by the navigator format only.
bool orgCodeEnabled(int formatIndex);

struct RouteImportResult {
    int appended = 0;
    int skipped = 0; // rows with a NULL or non-numeric value, or that the grid cannot place
};

// ADOConnection1 and ADODataSet1 of the window: the connection and the query of the last import
// stay open until the next import or close().
class RouteImport {
public:
    RouteImport();
    ~RouteImport();
    RouteImport(const RouteImport&) = delete;
    RouteImport& operator=(const RouteImport&) = delete;

    // Button2Click without the window's parts: validates the input, closes the previous query and
    // connection, connects to the data source, runs the query and appends every row to table2 (in
    // one transaction) with its pixel through the map's grid. A row that fails is skipped; a
    // failure of the connection or the query throws before anything is appended; a failure while
    // moving to the next row throws after keeping the rows copied so far.
    RouteImportResult run(const std::string& dataSource, const RouteQueryInput& input,
                          platform::dataset::Table& table2, const MapState& map);

    void close(); // FormClose
    bool queryOpen() const;
    bool connected() const;
    const std::string& commandText() const { return m_commandText; }

private:
    platform::odbc::Connection m_connection;
    platform::odbc::Query m_query;
    std::string m_commandText;
};

struct RouteRefreshResult {
    int updated = 0;
    int failed = 0; // rows the grid cannot place: their pixels stay as they were
};

// Button7Click: PixelX and PixelY of every route point again through the map's grid, in one
// transaction; no other field changes.
RouteRefreshResult refreshRoutePixels(platform::dataset::Table& table2, const MapState& map);

} // namespace georef

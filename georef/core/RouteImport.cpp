/*
 * Builds the tracking-database query from the typed route parameters and refuses, before any SQL
 * text is formed, any text that is not a whole number, a decimal or a plain name. RouteImport owns
 * a connection and a query that is constructed on it. run closes both, opens them again with the
 * new text, checks that the result has the five fields, and appends its rows to the route table
 * inside a transaction guard, each row with its pixel from GeoToPixel. refreshRoutePixels
 * recomputes those pixels later through the current grid. A row that fails is cancelled on its own
 * in both paths. routeTimeBound turns the picker values into the 32-bit seconds that bound the
 * query.
 */
#include "georef/core/RouteImport.h"

#include "georef/core/GridProjection.h"
#include "platform/vcl/Convert.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace georef {

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Moving January and February into the previous year makes the year start in March, and era is
    // the floored 400-year cycle. For 1970-01-01: y=1969, era=4, yoe=369, mp=10, doy=306,
    // doe=135080, and 4*146097+135080-719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned mp = m > 2 ? m - 3 : m + 9; // 0 = March: the leap day ends the year
    const unsigned doy = (153 * mp + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

// An optional sign and decimal digits, within 32 bits: what the SQL reads as the same integer.
bool isWholeNumber(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), isAsciiDigit)) {
        return false;
    }
    // Leading zeros are removed before the length test, so "0000000001" passes. The bound allows
    // -2147483648 but refuses 2147483648.
    while (digits.size() > 1 && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    if (digits.size() > 10) {
        return false;
    }
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value <= (negative ? 2147483648LL : 2147483647LL);
}

// A decimal number as the operator types it: an optional sign, then digits with at most one
// `separator` among them and at least one digit, the whole part within 32 bits. Its form in SQL
// has "." for the separator, "0" for a missing whole part and no separator without a fraction
// ("6,5" -> "6.5", ",5" -> "0.5", "7," -> "7"); nothing when the text is no such number.
std::optional<std::string> sqlDecimal(std::string_view text, char separator) {
    // The text is split at the first separator, so a second separator falls in the fraction and
    // fails its digit test. Examples: "-,5" -> "-0.5", "," -> nothing, and "1,2,3" -> nothing.
    const std::size_t at = text.find(separator);
    const std::string_view whole = text.substr(0, at);
    const std::string_view fraction = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
    if (!std::all_of(fraction.begin(), fraction.end(), isAsciiDigit)) {
        return std::nullopt;
    }
    const bool signOnly = whole == "+" || whole == "-";
    if (at != std::string_view::npos && (whole.empty() || signOnly)) {
        if (fraction.empty()) {
            return std::nullopt;
        }
        return std::string(whole) + "0." + std::string(fraction);
    }
    if (!isWholeNumber(whole)) {
        return std::nullopt;
    }
    std::string sql(whole);
    if (!fraction.empty()) {
        sql += '.';
        sql += fraction;
    }
    return sql;
}

// An empty text passes, which routeQueryText uses to select the plain navdata table.
bool isPlainName(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isAsciiDigit(c) || c == '_';
    });
}

} // namespace

std::int32_t routeTimeBound(int year, int month, int day, int msecOfDay, int hour, int minute, int second) {
    // The date picker's value as the class library holds it (days since 1899-12-30, time of day as
    // the fraction), less 1970-01-01, truncated toward zero.
    const double dateValue =
        static_cast<double>(daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) +
                            25569) +
        msecOfDay / 86400000.0;
    // Adding 25569 and subtracting it again turns the value back into days since 1970, and
    // truncation drops the fraction. Example: 1970-01-02 at noon gives 25570.5 - 25569 = 1.5, so 1
    // day.
    const auto days = static_cast<std::int64_t>(std::trunc(dateValue - 25569.0));
    // This is computed in 64 bits, so a date past 2038 reaches the range check instead of
    // wrapping.
    const std::int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    if (seconds < std::numeric_limits<std::int32_t>::min() ||
        seconds > std::numeric_limits<std::int32_t>::max()) {
        throw RouteInputError("Дата маршрута вне допустимого диапазона (1901-12-14 — 2038-01-19)");
    }
    return static_cast<std::int32_t>(seconds);
}

std::string trimDeviceNumber(std::string_view typed) {
    // This uses the same blank rule as trimmed: every byte up to a space, with UTF-8 bytes kept.
    const auto isTrimmed = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!typed.empty() && isTrimmed(typed.front())) {
        typed.remove_prefix(1);
    }
    while (!typed.empty() && isTrimmed(typed.back())) {
        typed.remove_suffix(1);
    }
    return std::string(typed);
}

std::string routeQueryText(const RouteQueryInput& input) {
    const std::string device = trimDeviceNumber(input.deviceNumber);
    // The trimmed text is checked, and it is this text that goes into the SQL.
    if (!isWholeNumber(device)) {
        throw RouteInputError("Номер устройства должен быть целым числом: \"" + input.deviceNumber + "\"");
    }
    // The time bounds are integers formatted here, so no typed text reaches the query through
    // them.
    const std::string start = platform::vcl::IntToStr(input.startSecond);
    const std::string end = platform::vcl::IntToStr(input.endSecond);
    // The black-box format builds seconds from Date1*86400+Time1 and filters on Flag. It ignores
    // the organisation code, satellites, PDOP and speed.
    if (input.formatIndex == 0) {
        return "SELECT Nupe as VehicleID, Date1*86400+Time1 as GMTime, Course, PositionX, PositionY FROM "
               "navdata "
               "WHERE Flag<>0 AND Nupe=" +
               device + " AND Date1*86400+Time1>" + start + " AND Date1*86400+Time1<" + end;
    }
    if (!isPlainName(input.orgCode)) {
        throw RouteInputError("Код организации может содержать только латинские буквы, цифры и знак "
                              "подчёркивания: \"" +
                              input.orgCode + "\"");
    }
    if (!isWholeNumber(input.satellites)) {
        throw RouteInputError("Число спутников должно быть целым числом: \"" + input.satellites + "\"");
    }
    // The PDOP is typed with the system's decimal separator but written into the SQL with ".".
    const std::optional<std::string> pdop = sqlDecimal(input.pdop, platform::vcl::decimalSeparator());
    if (!pdop) {
        throw RouteInputError("PDOP должен быть числом: \"" + input.pdop + "\"");
    }
    std::string sql = "SELECT VehicleID, GMTime, Course, PositionX, PositionY FROM ";
    sql += input.orgCode.empty() ? std::string("navdata WHERE ") : input.orgCode + "_navdata WHERE ";
    // Every limit is strict: GMTime lies between the bounds, exclusive at both ends.
    sql += "Validity<>0 AND VehicleID=" + device + " AND GMTime>" + start + " AND GMTime<" + end +
           " AND NSatellits>" + input.satellites + " AND PDop<" + *pdop;
    if (input.speedAboveZero) {
        sql += " AND Speed>0";
    }
    return sql;
}

bool orgCodeEnabled(int formatIndex) {
    return formatIndex != 0;
}

// ---------------------------------------------------------------------------------------------

RouteImport::RouteImport() : m_query(m_connection) {}

RouteImport::~RouteImport() {
    close();
}

// The query runs on the connection, so the query is closed first.
void RouteImport::close() {
    m_query.close();
    m_connection.close();
}

bool RouteImport::queryOpen() const {
    return m_query.active();
}
bool RouteImport::connected() const {
    return m_connection.connected();
}

RouteImportResult RouteImport::run(const std::string& dataSource, const RouteQueryInput& input,
                                   platform::dataset::Table& table2, const MapState& map) {
    // Refused input sends nothing and leaves the previous query as it was.
    const std::string sql = routeQueryText(input);
    // Every appended row gets the typed device number, not the VehicleID column of the result.
    const std::int32_t vehicle = platform::vcl::StrToInt(trimDeviceNumber(input.deviceNumber));

    close();
    // The text is stored before opening, so commandText shows the query even when the open throws.
    m_commandText = sql;
    m_connection.open(dataSource);
    m_query.open(m_commandText);
    // The data set declares these five fields: a result without one of them cannot be opened.
    for (const char* field : {"VehicleID", "PositionX", "PositionY", "Course", "GMTime"}) {
        if (!m_query.hasColumn(field)) {
            m_query.close();
            throw platform::odbc::ValueError(std::string("Field '") + field + "' not found");
        }
    }
    RouteImportResult result;
    // An empty result returns zero counts without starting a transaction on table2.
    if (m_query.isEmpty()) {
        return result;
    }
    platform::dataset::TransactionGuard transaction(table2);
    table2.first();
    while (!m_query.eof()) {
        try {
            table2.append();
            table2.setInteger("VehicleID", vehicle);
            table2.setInteger("GMTime", m_query.asInteger("GMTime"));
            const double x = m_query.asFloat("PositionX");
            const double y = m_query.asFloat("PositionY");
            table2.setFloat("PositionX", x);
            table2.setFloat("PositionY", y);
            table2.setInteger("Course", m_query.asInteger("Course"));
            std::int32_t px = 0;
            std::int32_t py = 0;
            // Throwing here lets the catch below cancel the half-filled record and count it as
            // skipped.
            if (!GeoToPixel(map, x, y, px, py)) {
                throw RouteInputError("the grid cannot place this point");
            }
            table2.setInteger("PixelX", px);
            table2.setInteger("PixelY", py);
            table2.post();
            ++result.appended;
        } catch (const std::exception&) {
            // A failing row is left out and the import goes on with the next one.
            table2.cancel();
            ++result.skipped;
        }
        // Outside the row guard: a failure here ends the import, keeping the rows copied so far.
        m_query.next();
    }
    transaction.commit();
    return result;
}

// A row that GeoToPixel cannot place is counted as failed and never put into edit state, so its
// old pixels stay. An exception instead cancels the edit in progress.
RouteRefreshResult refreshRoutePixels(platform::dataset::Table& table2, const MapState& map) {
    RouteRefreshResult result;
    platform::dataset::TransactionGuard transaction(table2);
    for (table2.first(); !table2.eof(); table2.next()) {
        try {
            std::int32_t px = 0;
            std::int32_t py = 0;
            if (!GeoToPixel(map, table2.asFloat("PositionX"), table2.asFloat("PositionY"), px, py)) {
                ++result.failed;
                continue;
            }
            table2.edit();
            table2.setInteger("PixelX", px);
            table2.setInteger("PixelY", py);
            table2.post();
            ++result.updated;
        } catch (const std::exception&) {
            table2.cancel();
            ++result.failed;
        }
    }
    transaction.commit();
    return result;
}

} // namespace georef

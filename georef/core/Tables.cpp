/*
 * Defines the field layouts of the tie-point and route tables, turns their rows into TiePoint and
 * RoutePoint values, and opens and closes the two tables as a pair. The Tables constructor binds
 * each table to its file, table name and fields. open() has to run before any row is read. It
 * empties the route table on each run, and if anything fails it closes both tables before
 * rethrowing. close() releases the tables in the same order that open() opens them.
 */
#include "georef/core/Tables.h"

namespace georef {

using platform::dataset::FieldDef;
using platform::dataset::FieldType;

// The true marks PX, PY and Error. readTiePoint reads none of these three fields.
std::vector<FieldDef> tiePointFields() {
    return {
        {"ID", FieldType::SmallInt},       {"AbsPixelX", FieldType::Integer},
        {"AbsPixelY", FieldType::Integer}, {"PX", FieldType::Integer, true},
        {"PY", FieldType::Integer, true},  {"DX", FieldType::Float},
        {"DY", FieldType::Float},          {"Error", FieldType::Integer, true},
    };
}

std::vector<FieldDef> routePointFields() {
    return {
        {"VehicleID", FieldType::Integer}, {"GMTime", FieldType::Integer}, {"PositionX", FieldType::Float},
        {"PositionY", FieldType::Float},   {"PixelX", FieldType::Integer}, {"PixelY", FieldType::Integer},
        {"Course", FieldType::Integer},
    };
}

TiePoint readTiePoint(const platform::dataset::Record& row) {
    TiePoint p;
    // The ID field is declared SmallInt, which is why the value is narrowed to the struct's 16-bit
    // member.
    p.ID = static_cast<std::int16_t>(row.asInteger("ID"));
    p.AbsPixelX = row.asInteger("AbsPixelX");
    p.AbsPixelY = row.asInteger("AbsPixelY");
    p.DX = row.asFloat("DX");
    p.DY = row.asFloat("DY");
    return p;
}

RoutePoint readRoutePoint(const platform::dataset::Record& row) {
    RoutePoint p;
    p.VehicleID = row.asInteger("VehicleID");
    p.GMTime = row.asInteger("GMTime");
    p.PositionX = row.asFloat("PositionX");
    p.PositionY = row.asFloat("PositionY");
    p.PixelX = row.asInteger("PixelX");
    p.PixelY = row.asInteger("PixelY");
    p.Course = row.asInteger("Course");
    return p;
}

std::vector<TiePoint> readTiePoints(const platform::dataset::Table& table1) {
    std::vector<TiePoint> points;
    const int count = table1.recordCount();
    points.reserve(static_cast<std::size_t>(count));
    // An empty table gives an empty vector. Rows are taken by index, so the result follows the
    // order of the table's current view.
    for (int i = 0; i < count; ++i) {
        points.push_back(readTiePoint(table1.rowAt(i)));
    }
    return points;
}

Tables::Tables(const std::filesystem::path& folder)
    : Table1(folder / kTiePointFile, kTiePointTable, tiePointFields()),
      Table2(folder / kRouteFile, kRouteTable, routePointFields()) {}

void Tables::open() {
    try {
        Table2.open();
        // Every run starts without route points; the tie points of earlier runs stay.
        Table2.emptyTable();
        Table1.open();
    } catch (...) {
        Table2.close();
        Table1.close();
        throw;
    }
}

void Tables::close() {
    // Same order as open(): the route table first, then the tie-point table.
    Table2.close();
    Table1.close();
}

} // namespace georef

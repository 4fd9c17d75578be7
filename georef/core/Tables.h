#pragma once

#include "georef/core/TiePoint.h"
#include "platform/dataset/Table.h"

#include <cstdint>
#include <filesystem>
#include <vector>

// The two work tables of the georeferencing program, files of the working folder:
// "tiers.DB" (Table1, one TiePoint per row, kept from run to run) and "data.db" (Table2, one
// RoutePoint per row, emptied at every start). Field names are the tables' own, used everywhere.
namespace georef {

inline constexpr const char* kTiePointFile = "tiers.DB";
inline constexpr const char* kRouteFile = "data.db";
// The table inside each file.
inline constexpr const char* kTiePointTable = "tiers";
inline constexpr const char* kRouteTable = "data";

// ID (16-bit), AbsPixelX, AbsPixelY, PX*, PY*, DX, DY, Error* (* calculated).
std::vector<platform::dataset::FieldDef> tiePointFields();
// VehicleID, GMTime, PositionX, PositionY, PixelX, PixelY, Course; all stored.
std::vector<platform::dataset::FieldDef> routePointFields();

// One row of "data.db". Course is empty for points added by hand and reads as 0.
struct RoutePoint {
    std::int32_t VehicleID = 0;
    std::int32_t GMTime = 0;
    double PositionX = 0;    // longitude, degrees
    double PositionY = 0;    // latitude, degrees
    std::int32_t PixelX = 0; // detailed pixel from the west edge
    std::int32_t PixelY = 0; // detailed pixel from the south edge
    std::int32_t Course = 0; // degrees clockwise from north
};

TiePoint readTiePoint(const platform::dataset::Record& row);
RoutePoint readRoutePoint(const platform::dataset::Record& row);

// Every tie point of the table's current view, in row order, without moving its cursor.
std::vector<TiePoint> readTiePoints(const platform::dataset::Table& table1);

class Tables {
public:
    // The files are looked up in `folder`; an empty folder means the current working folder at
    // the moment open() runs.
    explicit Tables(const std::filesystem::path& folder = {});

    // Window creation: open data.db and empty it, then open tiers.DB. Throws DatasetError naming
    // the file (missing, without a stored field, or held by another program); whatever was opened
    // is closed again then.
    void open();
    // Window closing: data.db, then tiers.DB.
    void close();

    platform::dataset::Table Table1; // tiers.DB
    platform::dataset::Table Table2; // data.db
};

} // namespace georef

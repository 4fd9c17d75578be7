#pragma once

#include "georef/core/MapState.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace georef {

// Message box texts of a failed load (stop icon, one OK button).
inline constexpr const char* kLoadCaption = "Загрузка новой карты";
inline constexpr const char* kInfReadError = "Ошибка чтения inf файла!";
inline constexpr const char* kGridReadError = "Ошибка чтения координатной сетки!";

// Grids larger than this are refused as broken input rather than allocated (16 bytes a node).
inline constexpr std::int64_t kMaxGridNodes = std::int64_t{1} << 24;

// Limits of a pyramid the view can show. Every size of a level (sheet and map) is a positive
// number of pixels up to kMaxPyramidExtent, so that sums and differences of a few of them stay
// inside 32 bits; a sheet holds at most kMaxSheetPixels pixels. The overlaps lie in
// 0 .. sheet size - 1 at every level, and the sheet step is large enough that a view of
// kMaxViewExtent pixels square needs at most kMaxSheetsPerView sheets holding at most
// kMaxViewSheetPixels pixels together. The sheet cache keeps of each file only the sheet size and
// holds a palette sheet at one byte a pixel, so at most 512 MiB: twice what four of the largest
// square sheets take where they meet. Sheets that overlap so far, or are so long, that a view needs
// more are refused.
inline constexpr std::int32_t kMaxPyramidExtent = std::int32_t{1} << 24;
inline constexpr std::int64_t kMaxSheetPixels = std::int64_t{1} << 26;
inline constexpr std::int32_t kMaxViewExtent = 4096;
inline constexpr std::int64_t kMaxSheetsPerView = 4096;
inline constexpr std::int64_t kMaxViewSheetPixels = std::int64_t{1} << 29;

// Whether the levels and overlaps of a map state keep to those limits.
bool pyramidWithinLimits(const MapState& state);

struct MapLoadResult {
    // true: the files cannot make a map state; `message` tells why and the caller keeps the map
    // state it had (and its fields and view).
    bool rejected = false;
    // The message to show, or empty. A grid.dat that cannot be opened is reported here with
    // kGridReadError while the load still goes on (rejected false, gridRead false).
    std::string message;
    MapState state;        // the new map state when not rejected; Level 0
    std::string title;     // line 1 of the InfFile, trimmed, UTF-8 (name and zoom code)
    bool gridRead = false; // grid.dat gave every node: the corners can be shown and the fitting may start
};

// Reads the InfFile and the "grid.dat" in the same folder. Never throws for bad file contents.
// A node is two indices and two finite reals separated by any white space (it may span lines); one
// that does not scan is skipped to the end of the line where the scan failed. grid.dat must give
// every node of the InfFile's grid and none outside it (a signed index counts as outside), else
// the load is rejected with kGridReadError. A grid.dat that cannot be opened leaves every node 0.
MapLoadResult loadMap(const std::filesystem::path& infPath);

// First view offset of one axis: the level-0 map centred in a panel when it is larger than it.
std::int32_t firstViewOffset(std::int32_t mapSize, std::int32_t panelSize);

} // namespace georef

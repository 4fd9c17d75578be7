#pragma once

#include "georef/core/MapState.h"

#include <string>

namespace georef {

// The grid.dat text of the state's grid: "i j lon lat \r\n" per node, i outer and j inner, the
// coordinates with 15 significant digits in the C "%g" form ("." whatever the locale).
std::string savedGridText(const MapState& state);

// The InfFile text with lines 5 and 6 (the node counts) replaced by NodesX and NodesY; every other
// line is kept byte for byte. A file with fewer lines gets the missing ones as empty lines.
std::string rewrittenInfText(const std::string& infText, std::int32_t nodesX, std::int32_t nodesY);

// Writes the grid.dat beside state.InfPath and rewrites lines 5 and 6 of the InfFile. Both new files
// are complete on the disk before either replaces its old one, so a failure leaves the old pair
// whole and matching. Throws platform::vcl::FileError / FileCreateError.
void saveGrid(const MapState& state);

} // namespace georef

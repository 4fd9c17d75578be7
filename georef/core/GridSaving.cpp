#include "georef/core/GridSaving.h"

#include "georef/core/PyramidText.h"
#include "platform/vcl/AtomicFile.h"
#include "platform/vcl/Errors.h"

#include <charconv>

namespace georef {

namespace {

// "%.15g" without the locale: 15 significant digits keep what the fitting computed (its
// minimum step is 1E-4 degree), and "%g" readers read the longer numbers alike.
void appendReal(std::string& out, double value) {
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    out.append(buffer, ec == std::errc() ? end : buffer);
}

} // namespace

std::string savedGridText(const MapState& state) {
    std::string out;
    out.reserve(static_cast<std::size_t>(state.NodesX) * static_cast<std::size_t>(state.NodesY) * 40);
    for (std::int32_t i = 0; i < state.NodesX; ++i) {
        for (std::int32_t j = 0; j < state.NodesY; ++j) {
            out += std::to_string(i);
            out += ' ';
            out += std::to_string(j);
            out += ' ';
            appendReal(out, state.GridLon(i, j));
            out += ' ';
            appendReal(out, state.GridLat(i, j));
            out += " \r\n";
        }
    }
    return out;
}

std::string rewrittenInfText(const std::string& infText, std::int32_t nodesX, std::int32_t nodesY) {
    std::string out;
    out.reserve(infText.size() + 16);
    std::size_t pos = 0;
    for (int line = 1; pos < infText.size() || line <= 6; ++line) {
        std::size_t end = infText.find('\n', pos);
        end = end == std::string::npos ? infText.size() : end + 1;
        if (line == 5 || line == 6) {
            out += std::to_string(line == 5 ? nodesX : nodesY);
            out += "\r\n";
        } else if (pos < infText.size()) {
            out.append(infText, pos, end - pos);
            if (line < 6 && (out.empty() || out.back() != '\n')) {
                out += "\r\n"; // a last line without its line end, before the replaced ones
            }
        } else {
            out += "\r\n"; // a line the file lacks before the replaced ones
        }
        pos = end;
    }
    return out;
}

void saveGrid(const MapState& state) {
    const std::filesystem::path& infPath = state.InfPath;
    const std::optional<std::string> infText = pyramid_text::readWholeFile(infPath);
    if (!infText) {
        throw platform::vcl::FileError("Cannot open file " + infPath.string());
    }
    const std::filesystem::path gridPath = pyramid_text::folderWithSeparator(infPath) + "grid.dat";
    // Both files are written and flushed before either is renamed, grid.dat first: an error at any
    // point leaves the old pair, which still match. Only a process killed between the two renames
    // can leave the new grid beside the old node counts, and a load refuses such a pair.
    platform::vcl::AtomicFile grid(gridPath);
    platform::vcl::AtomicFile inf(infPath);
    grid.write(savedGridText(state));
    inf.write(rewrittenInfText(*infText, state.NodesX, state.NodesY));
    platform::vcl::AtomicFile::commitInOrder(grid, inf);
}

} // namespace georef

/*
 * Builds the texts of the pyramid's description and grid files and writes each one whole through
 * platform::vcl::writeFileAtomically. Every line ends in CR LF. The name, zoom code and sheet
 * prefix are converted from UTF-8 to code page 1251; integers go through std::to_string and reals
 * through FormatReal.
 */
#include "common/PyramidFiles.h"

#include "common/RealFormat.h"
#include "platform/vcl/AtomicFile.h"
#include "platform/vcl/Cp1251.h"

namespace common {
namespace {

void line(std::string& out, const std::string& text) {
    out += text;
    out += "\r\n";
}

} // namespace

std::string InfFileText(const InfFile& file) {
    std::string out;
    line(out, platform::vcl::utf8ToCp1251(file.Name + " " + file.ZoomCode));
    line(out, platform::vcl::utf8ToCp1251(file.SheetPrefix));
    line(out, FormatReal(file.ViewCenterX));
    line(out, FormatReal(file.ViewCenterY));
    line(out, std::to_string(file.NodesX));
    line(out, std::to_string(file.NodesY));
    line(out, std::to_string(file.OverlapX));
    line(out, std::to_string(file.OverlapY));
    // The block count comes before the blocks, which follow one line each: last sheet column and
    // row, sheet width and height, then map width and height.
    line(out, std::to_string(file.Blocks.size()));
    for (const SheetBlock& b : file.Blocks) {
        line(out, std::to_string(b.LastSheetX) + " " + std::to_string(b.LastSheetY) + " " +
                      std::to_string(b.SheetWidth) + " " + std::to_string(b.SheetHeight) + " " +
                      std::to_string(b.MapWidth) + " " + std::to_string(b.MapHeight));
    }
    return out;
}

std::string GridFileText(const std::vector<GridNode>& nodes) {
    std::string out;
    // Reserving about 48 bytes a node usually avoids regrowth; longer lines only cost a
    // reallocation.
    out.reserve(nodes.size() * 48);
    for (const GridNode& n : nodes) {
        line(out, std::to_string(n.NodeX) + " " + std::to_string(n.NodeY) + " " + FormatReal(n.NodeMapX) +
                      " " + FormatReal(n.NodeMapY));
    }
    return out;
}

void WriteInfFile(const std::filesystem::path& path, const InfFile& file) {
    platform::vcl::writeFileAtomically(path, InfFileText(file));
}

void WriteGridFile(const std::filesystem::path& path, const std::vector<GridNode>& nodes) {
    platform::vcl::writeFileAtomically(path, GridFileText(nodes));
}

} // namespace common

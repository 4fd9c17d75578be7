#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace common {

// One pyramid level: last sheet column and row, sheet size and map size in pixels.
struct SheetBlock {
    std::int32_t LastSheetX = 0;
    std::int32_t LastSheetY = 0;
    std::uint32_t SheetWidth = 0;
    std::uint32_t SheetHeight = 0;
    std::uint32_t MapWidth = 0;
    std::uint32_t MapHeight = 0;
};

// The pyramid description. Texts are UTF-8 here and code page 1251 on disk.
struct InfFile {
    std::string Name;
    std::string ZoomCode; // the ready text after the blank on line 1
    std::string SheetPrefix;
    double ViewCenterX = 0;
    double ViewCenterY = 0;
    std::int32_t NodesX = 0;
    std::int32_t NodesY = 0;
    std::int32_t OverlapX = 0;
    std::int32_t OverlapY = 0;
    std::vector<SheetBlock> Blocks; // BlockCount is Blocks.size()
};

struct GridNode {
    std::int32_t NodeX = 0;
    std::int32_t NodeY = 0;
    double NodeMapX = 0;
    double NodeMapY = 0;
};

// Longest line before its line end that a reader's 100-character copy buffer keeps whole.
inline constexpr std::size_t kMaxInfLineLength = 98;

// The file texts exactly as written (code page 1251, CR LF after every line).
std::string InfFileText(const InfFile& file);
std::string GridFileText(const std::vector<GridNode>& nodes);

// Write the files, replacing existing ones; "Cannot create file <path>" when that fails, and
// nothing is left half-written.
void WriteInfFile(const std::filesystem::path& path, const InfFile& file);
void WriteGridFile(const std::filesystem::path& path, const std::vector<GridNode>& nodes);

} // namespace common

#pragma once

#include "platform/images/Image.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace slicer {

// The window's texts, as typed.
struct ResliceInput {
    std::string sourcePrefix;                  // Edit13
    std::string newPrefix;                     // Edit14
    std::string mapWidth, mapHeight;           // Edit1, Edit2
    std::string sheetWidth, sheetHeight;       // Edit5, Edit6
    std::string overlapX, overlapY;            // Edit7, Edit8
    std::string newSheetWidth, newSheetHeight; // Edit9, Edit10
    std::string newOverlapX, newOverlapY;      // Edit11, Edit12
    std::string offsetX, offsetY;              // Edit3, Edit4
    bool gifMode = true;                       // CheckBox1
    int depthItem = 1;                         // ComboBox1: "32", "24", "16", "8"
};

// All sizes in pixels.
struct ResliceParams {
    std::string sourcePrefix;
    std::string newPrefix;
    std::int32_t W = 0, H = 0;     // map
    std::int32_t sw = 0, sh = 0;   // source sheet
    std::int32_t ow = 0, oh = 0;   // source overlap
    std::int32_t nw = 0, nh = 0;   // new sheet
    std::int32_t nox = 0, noy = 0; // new overlap
    std::int32_t offx = 0, offy = 0;
    bool gifMode = true;
    platform::images::PixelFormat depth = platform::images::PixelFormat::Bits24;
};

// Converts the twelve numbers with StrToInt in the window's order (Edit1, Edit2, Edit5, Edit6,
// Edit9, Edit10, Edit7, Edit8, Edit12, Edit11, Edit3, Edit4), so the first bad text is the one
// named in the error. An unknown depth item keeps 24 bits.
ResliceParams parseResliceInput(const ResliceInput& input);

// Rectangle in image pixels, y downward; right and bottom exclusive.
struct PixelRect {
    std::int64_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const PixelRect&) const = default;
};

// One source sheet's share of a new sheet.
struct Piece {
    std::int32_t column = 0; // source sheet column
    std::int32_t row = 0;    // source sheet row, from the bottom
    PixelRect src;           // in the source image
    PixelRect dst;           // in the new image
};

// Sheet grids of one run. Global x runs from the map's left edge, y from its bottom edge; a sheet
// (c, r) covers [c * step, c * step + size) on each axis, and inside an image rows count from the
// top, so a source sheet contributes only its lower-left step x step block.
class ResliceGeometry {
public:
    // Throws "Division by zero" for a step of 0 and refuses sizes for which the grids are
    // undefined (see checkResliceParams).
    explicit ResliceGeometry(const ResliceParams& params);

    std::int32_t lastCol() const { return m_lastCol; }
    std::int32_t lastRow() const { return m_lastRow; }
    std::int32_t srcLastCol() const { return m_srcLastCol; }
    std::int32_t srcLastRow() const { return m_srcLastRow; }

    // Pieces of new sheet (j, i), source rows from the bottom outer, source columns inner.
    std::vector<Piece> pieces(std::int32_t j, std::int32_t i) const;

private:
    ResliceParams m_p;
    std::int64_t m_SW, m_SH, m_NW, m_NH;
    std::int32_t m_lastCol, m_lastRow, m_srcLastCol, m_srcLastRow;
};

// Throws platform::vcl::Exception: "Division by zero" when a sheet size equals its overlap; a
// clear message for negative numbers, an overlap larger than its sheet, an offset at or beyond
// the map's edge, a GIF sheet wider or higher than the format's 65,535 pixels, or a new sheet above
// the image size limit.
void checkResliceParams(const ResliceParams& params);

// Throws platform::vcl::Exception when new sheets would take the place of source sheets: both
// prefixes name the same folder (the same file by device and inode, or, where those numbers do not
// tell, a probe file made in the new folder found in the source folder) and the same name stem, the
// stems compared without letter case where that folder ignores it; or an existing new sheet name
// leads to an existing source sheet (a link, a bind mount, letter case on a file system that
// ignores it).
void checkNewNamesApart(const ResliceParams& params);

struct ResliceResult {
    std::size_t sheetsWritten = 0;
    std::size_t sourcesDecoded = 0;
};

// Decoded source sheets kept during a run; enough for the sheets one row of new sheets needs
// on any ordinary map.
inline constexpr std::size_t kDefaultCacheBytes = std::size_t{1} << 30;

// The run: composes and saves every new sheet, bottom row first, left to right. Missing source
// sheets leave their pieces white. A symbolic link in a new sheet's place is replaced by the
// sheet, never written through. A source that cannot be decoded or a sheet that cannot be
// written ends the run with the earliest such error; the sheets saved before it stay, and no
// sheet after it is written.
ResliceResult runReslicePass(const ResliceParams& params, std::size_t cacheBytes = kDefaultCacheBytes);

} // namespace slicer

#include "georef/core/MapLoading.h"

#include "georef/core/PyramidText.h"
#include "platform/vcl/Cp1251.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>

namespace georef {

namespace text = pyramid_text;

namespace {

// Reads an InfFile as the C library's text mode with a 254-character line buffer: CR LF is one
// line end, and a longer line is read in several pieces.
class LineReader {
public:
    explicit LineReader(std::string_view data) : m_data(data) {}

    bool next(std::string& line) {
        if (m_pos >= m_data.size()) {
            return false;
        }
        line.clear();
        std::size_t taken = 0; // characters of the piece, its line end counted
        while (m_pos < m_data.size() && taken < kPieceLimit) {
            if (m_data[m_pos] == '\r' && m_pos + 1 < m_data.size() && m_data[m_pos + 1] == '\n') {
                m_pos += 2;
                return true;
            }
            const char c = m_data[m_pos++];
            ++taken;
            if (c == '\n') {
                return true;
            }
            line.push_back(c);
        }
        return true;
    }

    std::size_t position() const { return m_pos; }

private:
    static constexpr std::size_t kPieceLimit = 254;
    std::string_view m_data;
    std::size_t m_pos = 0;
};

MapLoadResult rejected(const char* message) {
    MapLoadResult result;
    result.rejected = true;
    result.message = message;
    return result;
}

// One SheetBlock: six "%u" numbers separated by any white space, line ends included. The four
// sizes must be non-negative 32-bit values; the last sheet indices wrap like "%u" ("-1").
bool scanBlock(std::string_view data, std::size_t& pos, std::int32_t (&values)[6]) {
    for (int k = 0; k < 6; ++k) {
        std::uint32_t v = 0;
        if (!text::scanUnsigned(data, pos, v)) {
            return false;
        }
        if (k >= 2 && v > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
            return false;
        }
        values[k] = static_cast<std::int32_t>(v);
    }
    return true;
}

// Sheets a view of kMaxViewExtent pixels needs along one axis of a level: those that cover the
// view (or the whole map when it is smaller), plus one cut at each end.
std::int64_t sheetsAcross(std::int32_t mapSize, std::int32_t step) {
    return std::min(mapSize, kMaxViewExtent) / step + 2;
}

} // namespace

bool pyramidWithinLimits(const MapState& state) {
    if (state.OverlapX < 0 || state.OverlapY < 0) {
        return false;
    }
    for (std::size_t level = 0; level < static_cast<std::size_t>(state.LevelCount); ++level) {
        const std::int32_t sizes[] = {state.SheetWidth[level], state.SheetHeight[level],
                                      state.MapWidth[level], state.MapHeight[level]};
        for (const std::int32_t size : sizes) {
            if (size < 1 || size > kMaxPyramidExtent) {
                return false;
            }
        }
        const std::int32_t stepX = state.SheetWidth[level] - state.OverlapX;
        const std::int32_t stepY = state.SheetHeight[level] - state.OverlapY;
        if (stepX < 1 || stepY < 1) {
            return false;
        }
        const std::int64_t sheetPixels = std::int64_t{state.SheetWidth[level]} * state.SheetHeight[level];
        const std::int64_t sheets =
            sheetsAcross(state.MapWidth[level], stepX) * sheetsAcross(state.MapHeight[level], stepY);
        if (sheetPixels > kMaxSheetPixels || sheets > kMaxSheetsPerView ||
            sheets * sheetPixels > kMaxViewSheetPixels) {
            return false;
        }
    }
    return true;
}

MapLoadResult loadMap(const std::filesystem::path& chosenPath) {
    std::error_code ec;
    std::filesystem::path infPath = std::filesystem::absolute(chosenPath, ec);
    if (ec) {
        infPath = chosenPath;
    }
    const std::optional<std::string> infData = text::readWholeFile(infPath);
    if (!infData) {
        return rejected(kInfReadError);
    }

    // Lines 1 to 9: title, sheet prefix, two ignored view centre lines, node counts, overlaps and
    // the number of levels.
    LineReader reader(*infData);
    std::string lines[9];
    for (std::string& line : lines) {
        if (!reader.next(line)) {
            return rejected(kInfReadError);
        }
    }

    MapLoadResult result;
    MapState& state = result.state;
    state.InfPath = infPath;
    result.title = platform::vcl::cp1251ToUtf8(text::trimmed(lines[0]));
    // The folder keeps its separator and another one joins the prefix, as the sheet names of
    // this program have always been formed. The folder is a file-system name already (UTF-8); only
    // the prefix comes from the file's code page.
    state.SheetPathPrefix =
        text::folderWithSeparator(infPath) + "/" + platform::vcl::cp1251ToUtf8(text::trimmed(lines[1]));
    state.NodesX = text::leadingInteger(lines[4]);
    state.NodesY = text::leadingInteger(lines[5]);
    state.OverlapX = text::leadingInteger(lines[6]);
    state.OverlapY = text::leadingInteger(lines[7]);
    const std::int32_t levelCount = text::leadingInteger(lines[8]);
    if (levelCount < 1) {
        return rejected(kInfReadError);
    }

    // The blocks follow line 9 and are scanned as free-form numbers; they are collected one by one
    // so that a count larger than the file allocates nothing.
    std::size_t pos = reader.position();
    for (std::int32_t level = 0; level < levelCount; ++level) {
        std::int32_t v[6];
        if (!scanBlock(*infData, pos, v)) {
            return rejected(kInfReadError);
        }
        state.LastSheetX.push_back(v[0]);
        state.LastSheetY.push_back(v[1]);
        state.SheetWidth.push_back(v[2]);
        state.SheetHeight.push_back(v[3]);
        state.MapWidth.push_back(v[4]);
        state.MapHeight.push_back(v[5]);
    }
    state.LevelCount = levelCount;
    if (!pyramidWithinLimits(state)) {
        return rejected(kInfReadError);
    }

    if (state.NodesX < 2 || state.NodesY < 2 ||
        std::int64_t{state.NodesX} * std::int64_t{state.NodesY} > kMaxGridNodes) {
        return rejected(kGridReadError);
    }
    state.GridLon = NodeArray(state.NodesX, state.NodesY);
    state.GridLat = NodeArray(state.NodesX, state.NodesY);
    state.GridCellW = state.MapWidth.back() / (state.NodesX - 1);
    state.GridCellH = state.MapHeight.back() / (state.NodesY - 1);
    state.Level = 0;

    const std::filesystem::path gridPath = text::folderWithSeparator(infPath) + "grid.dat";
    const std::optional<std::string> gridData = text::readWholeFile(gridPath);
    if (!gridData) {
        result.message = kGridReadError;
        return result;
    }

    // Nodes in any order, each four numbers separated by any white space, line ends included, so
    // a node may span lines; a node given twice keeps its last value. A node that does not scan is
    // skipped up to the end of the line where its scan failed. The file is read to its end: only
    // then is it known whether it gives exactly the nodes of the grid the InfFile describes.
    const std::string_view grid = *gridData;
    std::vector<bool> given(static_cast<std::size_t>(state.NodesX) * static_cast<std::size_t>(state.NodesY));
    std::size_t givenCount = 0;
    std::size_t at = 0;
    while (at < grid.size()) {
        std::size_t p = at;
        std::uint32_t i = 0;
        std::uint32_t j = 0;
        bool signedI = false;
        bool signedJ = false;
        double lon = 0;
        double lat = 0;
        if (!text::scanUnsigned(grid, p, i, &signedI) || !text::scanUnsigned(grid, p, j, &signedJ) ||
            !text::scanReal(grid, p, lon) || !text::scanReal(grid, p, lat)) {
            const std::size_t failed = grid.find_first_not_of(" \t\n\r\v\f", p);
            if (failed == std::string_view::npos) {
                break;
            }
            const std::size_t lineEnd = grid.find('\n', failed);
            at = lineEnd == std::string_view::npos ? grid.size() : lineEnd + 1;
            continue;
        }
        at = p;
        // A node outside the grid: this grid.dat belongs to another grid (a save cut short between
        // its two renames, or one file of a pair copied alone). No writer puts a sign before an
        // index, and a minus would wrap onto another node ("-4294967295" is 1), so a signed index
        // is taken as outside the grid too.
        if (signedI || signedJ || i >= static_cast<std::uint32_t>(state.NodesX) ||
            j >= static_cast<std::uint32_t>(state.NodesY)) {
            return rejected(kGridReadError);
        }
        const auto ni = static_cast<std::int32_t>(i);
        const auto nj = static_cast<std::int32_t>(j);
        state.GridLon(ni, nj) = lon;
        state.GridLat(ni, nj) = lat;
        const std::size_t node = state.GridLon.index(ni, nj);
        if (!given[node]) {
            given[node] = true;
            ++givenCount;
        }
    }
    // A node the file does not give: a smaller grid than the InfFile's.
    if (givenCount != given.size()) {
        return rejected(kGridReadError);
    }
    result.gridRead = true;
    return result;
}

std::int32_t firstViewOffset(std::int32_t mapSize, std::int32_t panelSize) {
    return mapSize < panelSize ? 0 : static_cast<std::int32_t>((std::int64_t{mapSize} - panelSize) / 2);
}

} // namespace georef

#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace georef::ui {

// The decoded sheets of the visible range of one level. Every entry of the range is an image:
// the decoded file, a white sheet-sized image when the file does not exist, or a null image (which
// draws nothing) when the file exists but does not decode. Sheets are decoded by the platform's
// GIF and bitmap readers, whatever their names say; a file larger than the sheet size keeps only
// its top-left part of that size. A palette sheet (GIF, bitmap of 1, 4 or 8 bits) is held at one
// byte a pixel with its colour table, as is the white image.
class SheetCache {
public:
    struct Range {
        std::int32_t firstCol = 0;
        std::int32_t lastCol = 0;
        std::int32_t firstRow = 0;
        std::int32_t lastRow = 0;
        bool operator==(const Range&) const = default;
    };

    // Maps sheet (column, row) to its UTF-8 file name.
    using NameOf = std::function<std::string(std::int32_t col, std::int32_t row)>;

    bool empty() const { return m_columns.empty(); }
    const Range& range() const { return m_range; }
    bool holds(const Range& range) const { return !empty() && m_range == range; }

    // Replaces the whole cache by the sheets of `range`; no image of the old range is kept.
    void load(const Range& range, const NameOf& nameOf, std::int32_t sheetWidth, std::int32_t sheetHeight);
    void clear();

    // The image of sheet (col, row), or nullptr outside the range.
    const QImage* image(std::int32_t col, std::int32_t row) const;

    // Sheet files opened since the cache was made: what a paint within the range must not raise.
    std::size_t filesRead() const { return m_filesRead; }

private:
    Range m_range;
    std::vector<std::vector<QImage>> m_columns; // [col - firstCol][row - firstRow]
    std::size_t m_filesRead = 0;
};

} // namespace georef::ui

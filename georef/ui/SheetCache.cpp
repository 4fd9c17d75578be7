#include "georef/ui/SheetCache.h"

#include "georef/core/MapLoading.h"

#include "platform/images/ImageFile.h"

#include <QFileInfo>
#include <QList>

#include <exception>
#include <memory>

namespace georef::ui {

namespace {

using georef::kMaxSheetPixels;
using platform::images::CompactImage;

// A white sheet at one byte a pixel: a one-colour table.
QImage whiteSheet(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > kMaxSheetPixels) {
        return {};
    }
    QImage image(width, height, QImage::Format_Indexed8);
    if (image.isNull()) {
        return {};
    }
    image.setColorTable({qRgb(255, 255, 255)});
    image.fill(0);
    return image;
}

// The decoded pixels become the image's own buffer, freed with its last copy: an indexed sheet
// stays at one byte a pixel and nothing is copied.
QImage adopt(CompactImage&& decoded) {
    auto held = std::make_unique<CompactImage>(std::move(decoded));
    const auto release = [](void* info) { delete static_cast<CompactImage*>(info); };
    const int w = held->width;
    const int h = held->height;
    QImage image;
    if (held->indexed()) {
        QList<QRgb> table;
        table.reserve(static_cast<qsizetype>(held->palette.size()));
        for (const std::uint32_t colour : held->palette) {
            table.push_back(0xFF000000u | colour);
        }
        image = QImage(held->indices.data(), w, h, w, QImage::Format_Indexed8, release, held.get());
        if (image.isNull()) {
            return {};
        }
        held.release();
        image.setColorTable(table);
        return image;
    }
    for (std::uint32_t& pixel : held->pixels) {
        pixel |= 0xFF000000u; // what this format's drawing expects of the unused byte
    }
    image = QImage(reinterpret_cast<uchar*>(held->pixels.data()), w, h, static_cast<qsizetype>(w) * 4,
                   QImage::Format_RGB32, release, held.get());
    if (!image.isNull()) {
        held.release();
    }
    return image;
}

// A sheet file through the platform's GIF and bitmap readers, whatever its name says. Only the
// part of the sheet size is ever drawn, so only that part is kept: the view's memory follows the
// sheet sizes of the InfFile, whatever the files hold. A file that does not decode draws nothing.
QImage decodeSheet(const std::string& path, std::int32_t sheetWidth, std::int32_t sheetHeight) {
    try {
        CompactImage decoded = platform::images::readImageFile(path, sheetWidth, sheetHeight);
        if (static_cast<std::int64_t>(decoded.width) * decoded.height > kMaxSheetPixels) {
            return {};
        }
        return adopt(std::move(decoded));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

void SheetCache::clear() {
    m_columns.clear();
    m_range = {};
}

void SheetCache::load(const Range& range, const NameOf& nameOf, std::int32_t sheetWidth,
                      std::int32_t sheetHeight) {
    clear();
    m_range = range;
    const std::int32_t cols = range.lastCol - range.firstCol + 1;
    const std::int32_t rows = range.lastRow - range.firstRow + 1;
    if (cols <= 0 || rows <= 0) {
        return;
    }
    m_columns.resize(static_cast<std::size_t>(cols));
    // Every missing sheet of the range shows the same white image, made once when it is first needed.
    QImage white;
    for (std::int32_t c = 0; c < cols; ++c) {
        auto& column = m_columns[static_cast<std::size_t>(c)];
        column.reserve(static_cast<std::size_t>(rows));
        for (std::int32_t r = 0; r < rows; ++r) {
            const std::string path = nameOf(range.firstCol + c, range.firstRow + r);
            if (QFileInfo::exists(QString::fromStdString(path))) {
                ++m_filesRead;
                column.push_back(decodeSheet(path, sheetWidth, sheetHeight));
            } else {
                if (white.isNull()) {
                    white = whiteSheet(sheetWidth, sheetHeight);
                }
                column.push_back(white);
            }
        }
    }
}

const QImage* SheetCache::image(std::int32_t col, std::int32_t row) const {
    if (empty() || col < m_range.firstCol || col > m_range.lastCol || row < m_range.firstRow ||
        row > m_range.lastRow) {
        return nullptr;
    }
    const auto& column = m_columns[static_cast<std::size_t>(col - m_range.firstCol)];
    const auto index = static_cast<std::size_t>(row - m_range.firstRow);
    return index < column.size() ? &column[index] : nullptr;
}

} // namespace georef::ui

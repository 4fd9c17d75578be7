#include "georef/ui/SheetCache.h"

#include "georef/core/MapLoading.h"

#include "platform/vcl/RegularFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QFileInfo>
#include <QImageReader>

#include <optional>

namespace georef::ui {

namespace {

using georef::kMaxSheetPixels;

QImage whiteSheet(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > kMaxSheetPixels) {
        return {};
    }
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

QImage decodeSheet(const std::string& path) {
    // Only a regular file of sane size is read: a FIFO or a device named like a sheet draws nothing.
    const std::optional<std::string> bytes = platform::vcl::readRegularFile(path);
    if (!bytes) {
        return {};
    }
    QByteArray data = QByteArray::fromRawData(bytes->data(), static_cast<qsizetype>(bytes->size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && static_cast<std::int64_t>(size.width()) * size.height() > kMaxSheetPixels) {
        return {};
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    // Converted once here so that every paint copies pixels without a format conversion.
    return image.convertToFormat(QImage::Format_RGB32);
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
                column.push_back(decodeSheet(path));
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

#include "exporter/core/AddressCsv.h"

#include "exporter/core/ExportTable.h"

#include "platform/vcl/AtomicFile.h"
#include "platform/vcl/Cp1251.h"

namespace exporter {
namespace {

// Row r as the file holds it. A cell never splits a UTF-8 sequence, so converting row by row gives
// the bytes of converting the whole text.
std::string csvLine(const ExportTable& table, std::size_t r) {
    std::string utf8;
    for (std::size_t c = 0; c < table.columnCount(); ++c) {
        if (c > 0) {
            utf8 += ';';
        }
        utf8 += table.cell(c, r);
    }
    utf8 += '\r';
    return platform::vcl::utf8ToCp1251(utf8);
}

} // namespace

std::string addressCsvBytes(const ExportTable& table) {
    std::string out;
    for (std::size_t r = 0; r < table.rowCount(); ++r) {
        out += csvLine(table, r);
    }
    return out;
}

void saveAddressCsv(const std::filesystem::path& path, const ExportTable& table,
                    const RowProgress& progress) {
    // The file is made before the first row, so that one that cannot be created is reported before
    // any progress is.
    platform::vcl::AtomicFile file(path);
    const std::size_t last = table.rowCount() - 1;
    for (std::size_t r = 0; r <= last; ++r) {
        if (progress) {
            progress(r, last);
        }
        file.write(csvLine(table, r));
    }
    file.commit();
}

} // namespace exporter

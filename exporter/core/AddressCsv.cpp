#include "exporter/core/AddressCsv.h"

#include "exporter/core/ExportTable.h"

#include "common/Cp1251.h"
#include "platform/vcl/AtomicFile.h"

namespace exporter {

std::string addressCsvBytes(const ExportTable& table, const RowProgress& progress) {
    const std::size_t last = table.rowCount() - 1;
    std::string utf8;
    for (std::size_t r = 0; r <= last; ++r) {
        if (progress) {
            progress(r, last);
        }
        for (std::size_t c = 0; c < table.columnCount(); ++c) {
            if (c > 0) {
                utf8 += ';';
            }
            utf8 += table.cell(c, r);
        }
        utf8 += '\r';
    }
    return common::utf8ToCp1251(utf8);
}

void saveAddressCsv(const std::filesystem::path& path, const ExportTable& table,
                    const RowProgress& progress) {
    platform::vcl::writeFileAtomically(path, addressCsvBytes(table, progress));
}

} // namespace exporter

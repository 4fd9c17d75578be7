#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace exporter {

class ExportTable;

// Called before row `row` (from 0, the header) of the rows 0..last is written.
using RowProgress = std::function<void(std::size_t row, std::size_t last)>;

// The export table as its readers expect it: code page 1251 without a byte-order mark, the cells of
// a row joined by ";" with no quoting, every line ended by a single CR and no LF. Characters that
// code page 1251 lacks become "?".
std::string addressCsvBytes(const ExportTable& table);

// Writes those bytes row by row through the atomic writer: the file is created before `progress`
// first runs, and a failed save leaves the file under the chosen name as it was. Throws
// platform::vcl::FileCreateError.
void saveAddressCsv(const std::filesystem::path& path, const ExportTable& table,
                    const RowProgress& progress = {});

} // namespace exporter

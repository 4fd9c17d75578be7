/*
 * Reads a layer into a record table. The field names pass through code page 1251, and the table is
 * reshaped to them and to the feature count. Each record's values and centre are then written in
 * turn, with progress reported before each read.
 */
#include "exporter/core/LayerRecords.h"

#include "exporter/core/RecordTable.h"

#include <algorithm>
#include <exception>

namespace exporter {

void loadRecords(LayerRecords& layer, RecordTable& table, const RecordProgress& progress) {
    std::vector<std::string> names = layer.fieldNames();
    for (std::string& name : names) {
        name = ansiText(name);
    }
    const std::size_t fields = names.size();
    const std::size_t total = layer.featureCount();
    table.reset(std::move(names), total);
    // Records count from 1 on the layer side and from 0 in the table, hence j - 1.
    for (std::size_t j = 1; j <= total; ++j) {
        if (progress) {
            progress(j, total);
        }
        std::vector<FieldValue> values;
        try {
            values = layer.rowValues(j);
        } catch (const std::exception&) {
            continue; // an unreadable record is skipped silently
        }
        // Extra values would land on the coordinate columns; the field list is what counts.
        const std::size_t count = std::min(values.size(), fields);
        for (std::size_t a = 0; a < count; ++a) {
            // Nulls are not written, so their cells keep the empty text that reset left.
            if (!std::holds_alternative<std::monostate>(values[a])) {
                table.setValue(j - 1, a, valueText(values[a]));
            }
        }
        table.setCenter(j - 1, realText(layer.featureCenterX(j)), realText(layer.featureCenterY(j)));
    }
}

} // namespace exporter

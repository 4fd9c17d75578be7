#pragma once

#include "exporter/core/FieldValue.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace exporter {

class RecordTable;

// One layer of the map as the record loader reads it: the fields of the layer's dataset, and for
// each record (counted from 1) its dataset row and the feature of the same number.
class LayerRecords {
public:
    virtual ~LayerRecords() = default;
    virtual std::vector<std::string> fieldNames() = 0;
    virtual std::size_t featureCount() = 0;
    // The values of dataset row `row` in field order; throws when the row cannot be read.
    virtual std::vector<FieldValue> rowValues(std::size_t row) = 0;
    virtual double featureCenterX(std::size_t feature) = 0;
    virtual double featureCenterY(std::size_t feature) = 0;
};

// Called before record `record` (from 1) of `total` is read.
using RecordProgress = std::function<void(std::size_t record, std::size_t total)>;

// Reshapes the table to the layer's fields and features and fills it record by record. A record
// whose row cannot be read stays empty, coordinates included, and the load goes on. Any other
// failure propagates and leaves the records read so far in the table.
void loadRecords(LayerRecords& layer, RecordTable& table, const RecordProgress& progress = {});

} // namespace exporter

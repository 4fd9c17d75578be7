#pragma once

#include "exporter/core/LayerRecords.h"

#include "platform/mapcontrol/MapObjects.h"

namespace exporter {

// A layer's records read through the map control: its own dataset for the values and the layer's
// features for the centres. Dates are rendered in the user's short date form.
class MapLayerRecords : public LayerRecords {
public:
    MapLayerRecords(platform::mapcontrol::DataSet dataSet, platform::mapcontrol::Features features);

    std::vector<std::string> fieldNames() override;
    std::size_t featureCount() override;
    std::vector<FieldValue> rowValues(std::size_t row) override;
    double featureCenterX(std::size_t feature) override;
    double featureCenterY(std::size_t feature) override;

private:
    platform::mapcontrol::DataSet m_dataSet;
    platform::mapcontrol::Features m_features;
};

// The text of a date, a time or both as the desktop shows them.
std::string dateTimeText(const platform::mapcontrol::DateTimeValue& value);

} // namespace exporter

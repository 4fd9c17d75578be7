/*
 * Handles hold a shared pointer either to the map state or to one layer entry, so they keep
 * working after the map drops that layer. Collection indexes are 1-based and checked by itemIndex,
 * and counts are capped to fit an int. Feature, Field and RowValue read the layer's data without a
 * lock, while Layers, DataSets and Title lock the map's mutex around its layer list, dataset list
 * and title.
 */
#include "platform/mapcontrol/MapObjects.h"

#include "platform/mapcontrol/MapState.h"

#include <algorithm>

namespace platform::mapcontrol {

namespace {

// Turns a 1-based collection index into a 0-based one, or raises the control's error.
std::size_t itemIndex(int index, std::size_t count, const char* what) {
    // The index < 1 test runs first, so a negative int is never cast to a huge size_t; index 0
    // with count 3 raises "out of range 1..3", and a count of 0 rejects every index.
    if (index < 1 || static_cast<std::size_t>(index) > count) {
        throw MapError(std::string(what) + ": index " + std::to_string(index) + " is out of range 1.." +
                       std::to_string(count));
    }
    return static_cast<std::size_t>(index - 1);
}

// Caps at 2147483647 so a larger size never turns negative.
int countOf(std::size_t n) {
    return static_cast<int>(std::min<std::size_t>(n, 0x7fffffff));
}

} // namespace

Feature::Feature(std::shared_ptr<const detail::LayerEntry> layer, std::size_t index)
    : m_layer(std::move(layer)), m_index(index) {}

double Feature::FeatureCenterX() const {
    const auto& b = m_layer->data->features[m_index].bounds;
    // Bounds 2..6 give 4; a feature without geometry has empty bounds and gives 0.
    return b.empty() ? 0.0 : (b.xMin + b.xMax) / 2;
}

double Feature::FeatureCenterY() const {
    const auto& b = m_layer->data->features[m_index].bounds;
    return b.empty() ? 0.0 : (b.yMin + b.yMax) / 2;
}

Features::Features(std::shared_ptr<const detail::LayerEntry> layer) : m_layer(std::move(layer)) {}

int Features::CollectionCount() const {
    return countOf(m_layer->data->features.size());
}

Feature Features::CollectionItem(int index) const {
    return Feature(m_layer, itemIndex(index, m_layer->data->features.size(), "Features"));
}

Layer::Layer(std::shared_ptr<detail::MapState> map, std::shared_ptr<detail::LayerEntry> layer)
    : m_map(std::move(map)), m_layer(std::move(layer)) {}

std::string Layer::LayerName() const {
    return m_layer->data->name;
}

bool Layer::LayerVisible() const {
    return m_layer->visible.load();
}

void Layer::LayerVisible(int visible) {
    // Any non-zero value shows the layer; the atomic store needs no mutex, and changed() asks for
    // the redraw.
    m_layer->visible.store(visible != 0);
    m_map->changed();
}

Features Layer::LayerFeatures() const {
    return Features(m_layer);
}

Layers::Layers(std::shared_ptr<detail::MapState> map) : m_map(std::move(map)) {}

int Layers::LayerCount() const {
    std::lock_guard lock(m_map->mutex);
    return countOf(m_map->layers.size());
}

Layer Layers::LayerItem(int index) const {
    std::lock_guard lock(m_map->mutex);
    // Checking and copying the entry under one lock keeps a concurrent LayersRemoveAll from
    // clearing the list in between.
    return Layer(m_map, m_map->layers[itemIndex(index, m_map->layers.size(), "Layers")]);
}

CMapXRectangle Layers::LayersBounds() const {
    detail::BoundsD all;
    {
        std::lock_guard lock(m_map->mutex);
        for (const auto& layer : m_map->layers) {
            all.add(layer->data->bounds);
        }
    }
    // A map with no layers, or only empty bounds, gives the all-zero rectangle.
    if (all.empty()) {
        return {};
    }
    return {all.xMin, all.yMin, all.xMax, all.yMax};
}

void Layers::LayersRemoveAll() {
    {
        std::lock_guard lock(m_map->mutex);
        // Entries still held by handles or by dataSets stay alive.
        m_map->layers.clear();
    }
    m_map->changed();
}

Field::Field(std::shared_ptr<const detail::LayerEntry> layer, std::size_t index)
    : m_layer(std::move(layer)), m_index(index) {}

std::string Field::FieldName() const {
    return m_layer->data->fieldNames[m_index];
}

Fields::Fields(std::shared_ptr<const detail::LayerEntry> layer) : m_layer(std::move(layer)) {}

int Fields::CollectionCount() const {
    return countOf(m_layer->data->fieldCount());
}

Field Fields::CollectionItem(int index) const {
    return Field(m_layer, itemIndex(index, m_layer->data->fieldCount(), "Fields"));
}

RowValue::RowValue(std::shared_ptr<const detail::LayerEntry> layer, std::size_t row, std::size_t field)
    : m_layer(std::move(layer)), m_row(row), m_field(field) {}

Value RowValue::RowValueValue() const {
    // Row and field were checked when the handles were made; with 4 fields, row 2 field 1
    // (0-based) reads values[9].
    return m_layer->data->value(m_row, m_field);
}

RowValues::RowValues(std::shared_ptr<const detail::LayerEntry> layer, std::size_t row)
    : m_layer(std::move(layer)), m_row(row) {}

int RowValues::CollectionCount() const {
    return countOf(m_layer->data->fieldCount());
}

RowValue RowValues::CollectionItem(int index) const {
    return RowValue(m_layer, m_row, itemIndex(index, m_layer->data->fieldCount(), "RowValues"));
}

DataSet::DataSet(std::shared_ptr<const detail::LayerEntry> layer) : m_layer(std::move(layer)) {}

Fields DataSet::DataSetFields() const {
    return Fields(m_layer);
}

RowValues DataSet::DataSetRowValues(int row) const {
    // Rows run from 1 to the feature count, one row per feature.
    return RowValues(m_layer, itemIndex(row, m_layer->data->features.size(), "DataSetRowValues"));
}

DataSets::DataSets(std::shared_ptr<detail::MapState> map) : m_map(std::move(map)) {}

DataSet DataSets::DataSetsAdd(int type, const Layer& layer) {
    if (type != kDataSetTypeLayer) {
        throw MapError("DataSetsAdd: unsupported dataset type " + std::to_string(type));
    }
    std::lock_guard lock(m_map->mutex);
    // Each call appends, so adding the same layer twice counts two datasets.
    m_map->dataSets.push_back(layer.m_layer);
    return DataSet(layer.m_layer);
}

void DataSets::DataSetsRemoveAll() {
    std::lock_guard lock(m_map->mutex);
    // Only the list is cleared; DataSet handles already handed out still read their layer.
    m_map->dataSets.clear();
}

int DataSets::CollectionCount() const {
    std::lock_guard lock(m_map->mutex);
    return countOf(m_map->dataSets.size());
}

Title::Title(std::shared_ptr<detail::MapState> map) : m_map(std::move(map)) {}

bool Title::TitleVisible() const {
    std::lock_guard lock(m_map->mutex);
    return m_map->title.visible;
}

void Title::TitleVisible(int visible) {
    {
        std::lock_guard lock(m_map->mutex);
        // Both 1 and -1 show the title.
        m_map->title.visible = visible != 0;
    }
    m_map->changed();
}

std::string Title::TitleText() const {
    std::lock_guard lock(m_map->mutex);
    return m_map->title.text;
}

} // namespace platform::mapcontrol

#pragma once

#include "platform/vcl/Errors.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

// The objects that the map control hands out: collections of layers, features, datasets, fields
// and row values. Each is a small handle; collections count their items from 1. A handle keeps
// what it refers to alive, so one kept past LayersRemoveAll or a new GeoSet still reads the old
// data instead of dangling.
namespace platform::mapcontrol {

namespace detail {
struct MapState;
struct LayerEntry;
struct DataSetEntry;
} // namespace detail

// Any failing call into the control: a bad index, a GeoSet that does not load, a refused value.
class MapError : public platform::vcl::Exception {
public:
    using platform::vcl::Exception::Exception;
};

// A rectangle in map coordinates, min <= max.
class CMapXRectangle {
public:
    CMapXRectangle() = default;
    CMapXRectangle(double xMin, double yMin, double xMax, double yMax)
        : m_xMin(xMin), m_yMin(yMin), m_xMax(xMax), m_yMax(yMax) {}
    double RectXMin() const { return m_xMin; }
    double RectYMin() const { return m_yMin; }
    double RectXMax() const { return m_xMax; }
    double RectYMax() const { return m_yMax; }

private:
    double m_xMin = 0, m_yMin = 0, m_xMax = 0, m_yMax = 0;
};

// A date, a time of day or both, as a table stores it.
struct DateTimeValue {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0;
    double second = 0;
    bool hasDate = true;
    bool hasTime = false;
    bool operator==(const DateTimeValue&) const = default;
};

// One field value of a record: null (monostate), a string (UTF-8), an integer, a real, a date or
// time, or a logical value.
using Value = std::variant<std::monostate, std::string, std::int64_t, double, DateTimeValue, bool>;

inline bool isNull(const Value& value) {
    return std::holds_alternative<std::monostate>(value);
}

// The type codes of DataSetsAdd: only a layer's own attribute table (6) exists here.
inline constexpr int kDataSetTypeLayer = 6;

class Feature {
public:
    // Centre of the feature's bounding rectangle, map coordinates; 0 for a feature without geometry.
    double FeatureCenterX() const;
    double FeatureCenterY() const;

private:
    friend class Features;
    Feature(std::shared_ptr<const detail::LayerEntry> layer, std::size_t index);
    std::shared_ptr<const detail::LayerEntry> m_layer;
    std::size_t m_index;
};

// The features of a layer in the table's order: feature j is record j of the layer's dataset.
class Features {
public:
    int CollectionCount() const;
    Feature CollectionItem(int index) const;

private:
    friend class Layer;
    explicit Features(std::shared_ptr<const detail::LayerEntry> layer);
    std::shared_ptr<const detail::LayerEntry> m_layer;
};

class Layer {
public:
    std::string LayerName() const;
    bool LayerVisible() const;
    // Non-zero shows the layer (1 and -1 both do), zero hides it; the map redraws.
    void LayerVisible(int visible);
    Features LayerFeatures() const;

private:
    friend class Layers;
    friend class DataSets;
    Layer(std::shared_ptr<detail::MapState> map, std::shared_ptr<detail::LayerEntry> layer);
    std::shared_ptr<detail::MapState> m_map;
    std::shared_ptr<detail::LayerEntry> m_layer;
};

// The map's layers; item 1 is the top layer, drawn last.
class Layers {
public:
    int LayerCount() const;
    Layer LayerItem(int index) const;
    // The rectangle of all layers, shown or not; all zero when the map has no layer with geometry.
    CMapXRectangle LayersBounds() const;
    void LayersRemoveAll();

private:
    friend class MapCore;
    explicit Layers(std::shared_ptr<detail::MapState> map);
    std::shared_ptr<detail::MapState> m_map;
};

class Field {
public:
    std::string FieldName() const;

private:
    friend class Fields;
    Field(std::shared_ptr<const detail::LayerEntry> layer, std::size_t index);
    std::shared_ptr<const detail::LayerEntry> m_layer;
    std::size_t m_index;
};

// The fields of a dataset in the order of its row values.
class Fields {
public:
    int CollectionCount() const;
    Field CollectionItem(int index) const;

private:
    friend class DataSet;
    explicit Fields(std::shared_ptr<const detail::LayerEntry> layer);
    std::shared_ptr<const detail::LayerEntry> m_layer;
};

class RowValue {
public:
    Value RowValueValue() const;

private:
    friend class RowValues;
    RowValue(std::shared_ptr<const detail::LayerEntry> layer, std::size_t row, std::size_t field);
    std::shared_ptr<const detail::LayerEntry> m_layer;
    std::size_t m_row;
    std::size_t m_field;
};

class RowValues {
public:
    int CollectionCount() const;
    RowValue CollectionItem(int index) const;

private:
    friend class DataSet;
    RowValues(std::shared_ptr<const detail::LayerEntry> layer, std::size_t row);
    std::shared_ptr<const detail::LayerEntry> m_layer;
    std::size_t m_row;
};

// A layer's attribute table; row j is feature j of the layer.
class DataSet {
public:
    Fields DataSetFields() const;
    // Throws MapError for a row outside 1..feature count.
    RowValues DataSetRowValues(int row) const;

private:
    friend class DataSets;
    explicit DataSet(std::shared_ptr<const detail::LayerEntry> layer);
    std::shared_ptr<const detail::LayerEntry> m_layer;
};

class DataSets {
public:
    // type must be kDataSetTypeLayer: a dataset is always made from a layer, with no further
    // parameters.
    DataSet DataSetsAdd(int type, const Layer& layer);
    void DataSetsRemoveAll();
    int CollectionCount() const;

private:
    friend class MapCore;
    explicit DataSets(std::shared_ptr<detail::MapState> map);
    std::shared_ptr<detail::MapState> m_map;
};

class Title {
public:
    bool TitleVisible() const;
    // Zero: no title is drawn.
    void TitleVisible(int visible);
    std::string TitleText() const;

private:
    friend class MapCore;
    explicit Title(std::shared_ptr<detail::MapState> map);
    std::shared_ptr<detail::MapState> m_map;
};

} // namespace platform::mapcontrol

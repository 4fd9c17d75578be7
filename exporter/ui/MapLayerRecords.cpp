/*
 * Adapts the map control's dataset and feature collection to the LayerRecords interface. Field
 * names and row values are read from the dataset, and feature centres from the feature collection.
 * Each value is passed on as it is, except date-time values. dateTimeText turns those into text in
 * the system locale, showing only what the value has: a date, a time or both.
 */
#include "exporter/ui/MapLayerRecords.h"

#include "platform/vcl/Text.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include <cmath>
#include <utility>

namespace exporter {

namespace mc = platform::mapcontrol;

MapLayerRecords::MapLayerRecords(mc::DataSet dataSet, mc::Features features)
    : m_dataSet(std::move(dataSet)), m_features(std::move(features)) {}

std::vector<std::string> MapLayerRecords::fieldNames() {
    const mc::Fields fields = m_dataSet.DataSetFields();
    std::vector<std::string> names;
    const int count = fields.CollectionCount();
    // The control's collections are indexed from 1 to the count inclusive.
    for (int c = 1; c <= count; ++c) {
        names.push_back(fields.CollectionItem(c).FieldName());
    }
    return names;
}

std::size_t MapLayerRecords::featureCount() {
    return static_cast<std::size_t>(m_features.CollectionCount());
}

std::vector<FieldValue> MapLayerRecords::rowValues(std::size_t row) {
    const mc::RowValues values = m_dataSet.DataSetRowValues(static_cast<int>(row));
    std::vector<FieldValue> result;
    const int count = values.CollectionCount();
    result.reserve(static_cast<std::size_t>(count));
    for (int a = 1; a <= count; ++a) {
        mc::Value value = values.CollectionItem(a).RowValueValue();
        // Date-time values are turned into text here. The visit below forwards every other
        // alternative into the result unchanged.
        if (const auto* date = std::get_if<mc::DateTimeValue>(&value)) {
            result.emplace_back(dateTimeText(*date));
        } else {
            std::visit(
                [&](auto&& v) {
                    // This test keeps the date alternative out of the emplace, so the generic
                    // lambda compiles for every alternative of the variant.
                    if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, mc::DateTimeValue>) {
                        result.emplace_back(std::move(v));
                    }
                },
                std::move(value));
        }
    }
    return result;
}

double MapLayerRecords::featureCenterX(std::size_t feature) {
    return m_features.CollectionItem(static_cast<int>(feature)).FeatureCenterX();
}

double MapLayerRecords::featureCenterY(std::size_t feature) {
    return m_features.CollectionItem(static_cast<int>(feature)).FeatureCenterY();
}

std::string dateTimeText(const mc::DateTimeValue& value) {
    const QLocale locale = QLocale::system();
    QString text;
    if (value.hasDate) {
        text = locale.toString(QDate(value.year, value.month, value.day), QLocale::ShortFormat);
    }
    // A midnight time beside a date is left out, as the desktop's own date-time text does.
    const int wholeSeconds = static_cast<int>(std::floor(value.second));
    const bool midnight = value.hour == 0 && value.minute == 0 && wholeSeconds == 0;
    if (value.hasTime && (!value.hasDate || !midnight)) {
        if (!text.isEmpty()) {
            text += QLatin1Char(' ');
        }
        text += QTime(value.hour, value.minute, wholeSeconds).toString(QStringLiteral("hh:mm:ss"));
    }
    return platform::vcl::ss(text);
}

} // namespace exporter

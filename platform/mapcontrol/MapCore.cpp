/*
 * Every view getter and setter takes the shared state's mutex just long enough to read or write
 * the view, and setters call changed() only after that lock is released. Conversion, drawing and
 * size queries first call syncSize, which asks the size source for the current size, and then work
 * on a copy of the view taken under the lock. GeoSet reads the whole file before taking the lock
 * and swaps in the layers, title and view in one locked step, so a load that throws leaves the
 * state untouched.
 */
#include "platform/mapcontrol/MapCore.h"

#include "platform/mapcontrol/GeoSetLoader.h"
#include "platform/mapcontrol/MapState.h"
#include "platform/mapcontrol/Renderer.h"

#include <QImage>
#include <QPainter>

#include <cmath>
#include <limits>

namespace platform::mapcontrol {

namespace {

// Rejects NaN and both infinities; the centre setters call it before locking, so a refused value
// changes nothing.
void requireFinite(double value, const char* what) {
    if (!std::isfinite(value)) {
        throw MapError(std::string(what) + ": the value is not a finite number");
    }
}

// Sides are clamped to at least 1 pixel, so a 0 x 300 widget gives a 1 x 300 view; a change is
// announced only when the size really differs, so the repeated syncSize calls before each draw
// announce nothing when nothing moved.
void resizeView(detail::MapState& state, int width, int height) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    bool differs = false;
    {
        std::lock_guard lock(state.mutex);
        differs = state.view.width != width || state.view.height != height;
        state.view.width = width;
        state.view.height = height;
    }
    if (differs) {
        state.changed();
    }
}

} // namespace

MapCore::MapCore() : m_state(std::make_shared<detail::MapState>()) {}

// Handles such as Layer hold the state itself and may outlive this object, so the listener is
// cleared here.
MapCore::~MapCore() {
    setChangeListener({});
}

double MapCore::Zoom() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->view.zoom;
}

void MapCore::Zoom(double zoom) {
    // !(zoom > 0) also catches NaN, since every comparison with NaN is false; isfinite then
    // rejects +infinity.
    if (!(zoom > 0) || !std::isfinite(zoom)) {
        throw MapError("Zoom: " + QString::number(zoom, 'g', 15).toStdString() + " is not a valid zoom");
    }
    {
        std::lock_guard lock(m_state->mutex);
        m_state->view.zoom = zoom;
    }
    m_state->changed();
}

double MapCore::CenterX() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->view.centerX;
}

double MapCore::CenterY() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->view.centerY;
}

void MapCore::CenterX(double x) {
    requireFinite(x, "CenterX");
    {
        std::lock_guard lock(m_state->mutex);
        m_state->view.centerX = x;
    }
    m_state->changed();
}

void MapCore::CenterY(double y) {
    requireFinite(y, "CenterY");
    {
        std::lock_guard lock(m_state->mutex);
        m_state->view.centerY = y;
    }
    m_state->changed();
}

void MapCore::GeoSet(const std::string& path) {
    syncSize();
    // Loading runs without the lock; if it throws, nothing below has run.
    detail::LoadedMap loaded = detail::loadGeoSet(std::filesystem::path(path));
    // Union of all layers' bounds, shown or hidden; a layer with empty bounds adds nothing.
    detail::BoundsD bounds;
    for (const auto& layer : loaded.layers) {
        bounds.add(layer.data->bounds);
    }
    {
        std::lock_guard lock(m_state->mutex);
        auto& state = *m_state;
        state.geoSetPath = path;
        state.title.text = loaded.title;
        // The old entries leave the state, but handles that hold them keep them alive.
        state.layers.clear();
        for (auto& layer : loaded.layers) {
            state.layers.push_back(std::make_shared<detail::LayerEntry>(layer.data, layer.visible));
        }
        state.view.metresPerZoomUnit = loaded.metresPerZoomUnit;
        state.view.mapUnitsPerMetre = loaded.mapUnitsPerMetre;
        // The GeoSet's own centre wins, else the middle of the bounds; with neither, the previous
        // centre stays.
        if (loaded.center) {
            state.view.centerX = loaded.center->x;
            state.view.centerY = loaded.center->y;
        } else if (!bounds.empty()) {
            state.view.centerX = (bounds.xMin + bounds.xMax) / 2;
            state.view.centerY = (bounds.yMin + bounds.yMax) / 2;
        }
        // Fallback zoom is the bounds' width in zoom units: a width of 16093.44 map units with
        // 1609.344 metres per zoom unit and 1 map unit per metre gives 10. A zero width keeps the
        // previous zoom.
        if (loaded.zoom && *loaded.zoom > 0 && std::isfinite(*loaded.zoom)) {
            state.view.zoom = *loaded.zoom;
        } else if (!bounds.empty() && bounds.xMax > bounds.xMin) {
            state.view.zoom =
                (bounds.xMax - bounds.xMin) / (state.view.metresPerZoomUnit * state.view.mapUnitsPerMetre);
        }
    }
    m_state->changed();
}

std::string MapCore::GeoSet() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->geoSetPath;
}

std::string MapCore::TitleText() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->title.text;
}

Layers MapCore::get_Layers() {
    return Layers(m_state);
}

Title MapCore::get_Title() {
    return Title(m_state);
}

DataSets MapCore::get_DataSets() {
    return DataSets(m_state);
}

namespace {

// Screen values are single precision; a map point far outside the view can lie beyond the float
// range, where a plain conversion is undefined. Such a point is at infinity on the screen.
float toScreenValue(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    if (value > kMax) {
        return std::numeric_limits<float>::infinity();
    }
    if (value < -kMax) {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

} // namespace

void MapCore::ConvertCoord(float* screenX, float* screenY, double* mapX, double* mapY, int direction) const {
    if (screenX == nullptr || screenY == nullptr || mapX == nullptr || mapY == nullptr) {
        throw MapError("ConvertCoord: a coordinate is missing");
    }
    syncSize();
    detail::View view;
    {
        std::lock_guard lock(m_state->mutex);
        view = m_state->view;
    }
    // The view is a private copy here, so the conversion runs unlocked.
    if (direction == kMapToScreen) {
        double sx = 0, sy = 0;
        view.mapToScreen(*mapX, *mapY, sx, sy);
        *screenX = toScreenValue(sx);
        *screenY = toScreenValue(sy);
    } else if (direction == kScreenToMap) {
        // The float screen values are widened to double for the map side.
        view.screenToMap(*screenX, *screenY, *mapX, *mapY);
    } else {
        throw MapError("ConvertCoord: unknown direction " + std::to_string(direction));
    }
}

void MapCore::PaintTo(QPainter& painter, int x, int y) const {
    paint(painter, x, y, true);
}

// An image already white needs no background fill.
void MapCore::PaintTo(QImage& image, Canvas canvas) const {
    QPainter painter(&image);
    paint(painter, 0, 0, canvas != Canvas::White);
}

// The snapshot holds the view, the title and shared pointers to the shown layers, so rendering
// runs without the lock, and a layer hidden or removed meanwhile is still drawn this once.
void MapCore::paint(QPainter& painter, int x, int y, bool fillBackground) const {
    syncSize();
    detail::Snapshot snapshot;
    {
        std::lock_guard lock(m_state->mutex);
        snapshot.view = m_state->view;
        snapshot.title = m_state->title;
        for (const auto& layer : m_state->layers) {
            // Visibility is atomic because Layer::LayerVisible writes it without the mutex.
            if (layer->visible.load()) {
                snapshot.shownLayers.push_back(layer->data);
            }
        }
    }
    // Saving and restoring keeps the translation and the clip, which intersects any clip the
    // caller set, out of the caller's painter.
    painter.save();
    painter.translate(x, y);
    painter.setClipRect(0, 0, snapshot.view.width, snapshot.view.height, Qt::IntersectClip);
    detail::renderView(painter, snapshot, fillBackground);
    painter.restore();
}

int MapCore::viewWidth() const {
    syncSize();
    std::lock_guard lock(m_state->mutex);
    return m_state->view.width;
}

int MapCore::viewHeight() const {
    syncSize();
    std::lock_guard lock(m_state->mutex);
    return m_state->view.height;
}

void MapCore::setViewSize(int width, int height) {
    resizeView(*m_state, width, height);
}

void MapCore::setSizeSource(std::function<std::optional<std::pair<int, int>>()> source) {
    std::lock_guard lock(m_state->mutex);
    m_state->sizeSource = std::move(source);
}

void MapCore::syncSize() const {
    std::function<std::optional<std::pair<int, int>>()> source;
    {
        std::lock_guard lock(m_state->mutex);
        source = m_state->sizeSource;
    }
    // With no source, or one that returns nothing, the view keeps its last size.
    if (!source) {
        return;
    }
    // The source is called outside the lock, and resizeView takes the lock itself.
    if (const auto size = source()) {
        resizeView(*m_state, size->first, size->second);
    }
}

void MapCore::setChangeListener(std::function<void()> listener) {
    std::lock_guard lock(m_state->mutex);
    m_state->listener = std::move(listener);
}

} // namespace platform::mapcontrol

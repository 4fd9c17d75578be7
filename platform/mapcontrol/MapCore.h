#pragma once

#include "platform/mapcontrol/MapObjects.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

class QPainter;
class QImage;

namespace platform::mapcontrol {

// Direction of ConvertCoord.
inline constexpr int kMapToScreen = 0;
inline constexpr int kScreenToMap = 1;

// The map control without its window: the loaded GeoSet, the view and the drawing. No widgets,
// so core libraries can hold it (TMap derives from it).
//
// Threads: every operation locks the state, so the tile generator's worker may set the zoom and
// centre, read the bounds and convert coordinates while the window thread paints from a
// snapshot. Changes are announced through the change listener, called on the thread that made
// them; TMap posts the repaint from there to the window thread.
class MapCore {
public:
    MapCore();
    ~MapCore();
    MapCore(const MapCore&) = delete;
    MapCore& operator=(const MapCore&) = delete;

    // Width of the view in the GeoSet's distance unit (MAPUNIT: miles, kilometres, metres ...).
    // A put acts at once; a zoom that is not a positive finite number raises MapError.
    double Zoom() const;
    void Zoom(double zoom);
    // Map coordinates of the view's centre.
    double CenterX() const;
    double CenterY() const;
    void CenterX(double x);
    void CenterY(double y);

    // Loads the GeoSet at the full path, replacing the layers, and redraws. On failure raises
    // MapError naming the file and the reason, and the map stays as it was.
    void GeoSet(const std::string& path);
    std::string GeoSet() const;

    std::string TitleText() const;

    Layers get_Layers();
    Title get_Title();
    DataSets get_DataSets();

    // direction kMapToScreen: (mapX, mapY) -> (screenX, screenY); kScreenToMap: the reverse.
    // Screen values are client pixels of the view, x right and y down; linear beyond the view.
    void ConvertCoord(float* screenX, float* screenY, double* mapX, double* mapY, int direction) const;

    // Draws the current view, viewWidth() x viewHeight() pixels, with its top-left corner at
    // (x, y) of the painter's device.
    void PaintTo(QPainter& painter, int x = 0, int y = 0) const;
    // What an image holds before the view is drawn into it.
    enum class Canvas {
        Any,   // filled white where the view lies, then drawn on
        White, // all white already (a tile view given back white): drawn on as it is
    };
    // Draws the current view into the image at (0, 0); the image keeps its own size.
    void PaintTo(QImage& image, Canvas canvas = Canvas::Any) const;

    // Size of the view in pixels; TMap keeps it equal to its client size.
    int viewWidth() const;
    int viewHeight() const;
    void setViewSize(int width, int height);

    // Called after every change that alters the picture, on the thread that made the change.
    void setChangeListener(std::function<void()> listener);
    // Asked for the current view size before each conversion, drawing and load; returns nothing
    // when it cannot tell on the calling thread (TMap answers on its window thread only, since a
    // widget that was never shown learns its size through no event).
    void setSizeSource(std::function<std::optional<std::pair<int, int>>()> source);

protected:
    const std::shared_ptr<detail::MapState>& state() const { return m_state; }

private:
    void syncSize() const;
    void paint(QPainter& painter, int x, int y, bool fillBackground) const;

    std::shared_ptr<detail::MapState> m_state;
};

} // namespace platform::mapcontrol

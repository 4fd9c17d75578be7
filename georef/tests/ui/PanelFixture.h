#pragma once

#include "georef/core/MapState.h"
#include "georef/tests/ui/PyramidFixture.h"
#include "georef/ui/TmPanel.h"

#include <QString>

#include <filesystem>
#include <vector>

namespace georef_fixture {

// The map state a load of `layout` written into `folder` gives, made without the loader.
georef::MapState mapStateOf(const std::filesystem::path& folder, const PyramidLayout& layout);

// The panel's host in place of a window: route and tie points in memory, every call recorded.
class FakeHost : public georef::ui::PanelHost {
public:
    struct Route {
        std::int32_t PixelX = 0;
        std::int32_t PixelY = 0;
        std::int32_t Course = 0;
        std::int32_t VehicleID = 7;
        double PositionX = 0;
        double PositionY = 0;
    };
    struct Appended {
        std::int32_t x = 0;
        std::int32_t y = 0;
        double lon = 0;
        double lat = 0;
    };

    std::vector<Route> routes;
    std::vector<georef::ui::TiePointRow> tiePoints;
    std::vector<QString> statusTexts;
    std::vector<Appended> tieAppends;
    std::vector<Appended> manualAppends;
    int routeWalks = 0;
    int tieWalks = 0;

    void forEachRoutePoint(const std::function<void(const georef::ui::RouteMarkerRow&)>& draw) override;
    void forEachTiePoint(const std::function<void(const georef::ui::TiePointRow&)>& draw) override;
    std::optional<georef::ui::RoutePick> pickRoutePoint(std::int32_t px, std::int32_t py,
                                                        std::int32_t r) override;
    void showStatus(const QString& text) override { statusTexts.push_back(text); }
    void appendTiePoint(std::int32_t absX, std::int32_t absY, double lon, double lat) override {
        tieAppends.push_back({absX, absY, lon, lat});
    }
    void appendManualRoutePoint(std::int32_t px, std::int32_t py) override {
        manualAppends.push_back({px, py, 0, 0});
    }
};

} // namespace georef_fixture

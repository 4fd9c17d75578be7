#include "georef/tests/ui/PanelFixture.h"

namespace georef_fixture {

georef::MapState mapStateOf(const std::filesystem::path& folder, const PyramidSpec& spec) {
    georef::MapState map;
    map.LevelCount = static_cast<std::int32_t>(spec.levels.size());
    for (const LevelSpec& level : spec.levels) {
        map.LastSheetX.push_back(sheetCount(level.mapWidth, level.sheetWidth, spec.overlapX) - 1);
        map.LastSheetY.push_back(sheetCount(level.mapHeight, level.sheetHeight, spec.overlapY) - 1);
        map.SheetWidth.push_back(level.sheetWidth);
        map.SheetHeight.push_back(level.sheetHeight);
        map.MapWidth.push_back(level.mapWidth);
        map.MapHeight.push_back(level.mapHeight);
    }
    map.OverlapX = spec.overlapX;
    map.OverlapY = spec.overlapY;
    map.SheetPathPrefix = folder.string() + "/" + spec.prefix;
    map.NodesX = spec.nodesX;
    map.NodesY = spec.nodesY;
    map.GridLon = georef::NodeArray(spec.nodesX, spec.nodesY);
    map.GridLat = georef::NodeArray(spec.nodesX, spec.nodesY);
    for (std::int32_t i = 0; i < spec.nodesX; ++i) {
        for (std::int32_t j = 0; j < spec.nodesY; ++j) {
            map.GridLon(i, j) = spec.lon0 + i * spec.dlon;
            map.GridLat(i, j) = spec.lat0 + j * spec.dlat;
        }
    }
    map.GridCellW = map.MapWidth.back() / (spec.nodesX - 1);
    map.GridCellH = map.MapHeight.back() / (spec.nodesY - 1);
    return map;
}

void FakeHost::forEachRoutePoint(const std::function<void(const georef::ui::RouteMarkerRow&)>& draw) {
    ++routeWalks;
    for (const Route& r : routes) {
        draw({r.PixelX, r.PixelY, r.Course});
    }
}

void FakeHost::forEachTiePoint(const std::function<void(const georef::ui::TiePointRow&)>& draw) {
    ++tieWalks;
    for (const auto& t : tiePoints) {
        draw(t);
    }
}

std::optional<georef::ui::RoutePick> FakeHost::pickRoutePoint(std::int32_t px, std::int32_t py,
                                                              std::int32_t r) {
    std::optional<georef::ui::RoutePick> pick;
    for (const Route& route : routes) {
        if (route.PixelX > px - r && route.PixelX < px + r && route.PixelY > py - r &&
            route.PixelY < py + r) {
            pick = georef::ui::RoutePick{route.VehicleID, route.PositionX, route.PositionY};
        }
    }
    return pick;
}

} // namespace georef_fixture

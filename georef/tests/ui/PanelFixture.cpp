/*
 * Builds in memory what the panel tests draw against. mapStateOf repeats the sheet counts and node
 * grid that writePyramid puts on disk, giving a map state that matches the files without the
 * loader. FakeHost serves route and tie points from vectors, records each call and counts overlay
 * walks.
 */
#include "georef/tests/ui/PanelFixture.h"

namespace georef_fixture {

georef::MapState mapStateOf(const std::filesystem::path& folder, const PyramidLayout& layout) {
    georef::MapState map;
    map.LevelCount = static_cast<std::int32_t>(layout.levels.size());
    for (const LevelLayout& level : layout.levels) {
        // Count less one, as writePyramid stores it: 400 pixels of 128-wide sheets overlapping by
        // 16 give 4 - 1 = 3.
        map.LastSheetX.push_back(sheetCount(level.mapWidth, level.sheetWidth, layout.overlapX) - 1);
        map.LastSheetY.push_back(sheetCount(level.mapHeight, level.sheetHeight, layout.overlapY) - 1);
        map.SheetWidth.push_back(level.sheetWidth);
        map.SheetHeight.push_back(level.sheetHeight);
        map.MapWidth.push_back(level.mapWidth);
        map.MapHeight.push_back(level.mapHeight);
    }
    map.OverlapX = layout.overlapX;
    map.OverlapY = layout.overlapY;
    map.SheetPathPrefix = folder.string() + "/" + layout.prefix;
    map.NodesX = layout.nodesX;
    map.NodesY = layout.nodesY;
    map.GridLon = georef::NodeArray(layout.nodesX, layout.nodesY);
    map.GridLat = georef::NodeArray(layout.nodesX, layout.nodesY);
    for (std::int32_t i = 0; i < layout.nodesX; ++i) {
        for (std::int32_t j = 0; j < layout.nodesY; ++j) {
            map.GridLon(i, j) = layout.lon0 + i * layout.dlon;
            map.GridLat(i, j) = layout.lat0 + j * layout.dlat;
        }
    }
    // Taken from the last, most detailed level, and needs nodesX and nodesY of at least 2. For
    // twoLevels this gives 800 / 2 = 400.
    map.GridCellW = map.MapWidth.back() / (layout.nodesX - 1);
    map.GridCellH = map.MapHeight.back() / (layout.nodesY - 1);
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
        // Strict bounds: with r = 4, a point at 400 is picked from 403 but not from 404. When
        // several routes match, the last one wins.
        if (route.PixelX > px - r && route.PixelX < px + r && route.PixelY > py - r &&
            route.PixelY < py + r) {
            pick = georef::ui::RoutePick{route.VehicleID, route.PositionX, route.PositionY};
        }
    }
    return pick;
}

} // namespace georef_fixture

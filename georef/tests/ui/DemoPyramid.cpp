// Writes the demo sheet pyramid of the georeferencing program into a folder: demo.inf, grid.dat
// and three levels of GIF sheets of a small made-up town. Its grid spans 37.30 .. 37.90 degrees
// east and 55.60 .. 55.90 north, the box of the demo tracking database; the town's ring road is
// drawn where a slightly warped survey puts the demo track, so the imported track lies beside
// the road until tie points and a fit pull the grid onto the picture.

#include "georef/tests/ui/PyramidFixture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

namespace {

constexpr double kLonMin = 37.30;
constexpr double kLonMax = 37.90;
constexpr double kLatMin = 55.60;
constexpr double kLatMax = 55.90;

// Palette colours only (channels in steps of 51), so the sheets keep them exactly.
const QColor kLand(255, 255, 204);
const QColor kBlock(255, 204, 153);
const QColor kPark(153, 204, 102);
const QColor kWater(102, 153, 255);
const QColor kStreet(153, 153, 153);
const QColor kRing(204, 51, 0);
const QColor kLine(51, 51, 51);

// The survey's warp: where a point of the box (u, v in 0..1, v from the south) is on the map.
QPointF warped(double u, double v) {
    return {u + 0.02 * std::sin(3 * std::numbers::pi * v), v + 0.015 * std::cos(2 * std::numbers::pi * u)};
}

QImage drawLevel(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kLand);
    QPainter p(&image);
    // Map units: u, v in 0..1 with v from the south, scaled onto the image.
    const auto at = [&](double u, double v) { return QPointF(u * width, (1.0 - v) * height); };
    const double scale = width / 4000.0;
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 20; ++j) {
            if ((i * 7 + j * 3) % 5 == 0) {
                continue;
            }
            const QPointF a = at(i / 20.0 + 0.006, (j + 1) / 20.0 - 0.006);
            const QPointF b = at((i + 1) / 20.0 - 0.006, j / 20.0 + 0.006);
            p.fillRect(QRectF(a, b), (i + j) % 7 == 0 ? kPark : kBlock);
        }
    }
    p.setPen(QPen(kStreet, std::max(1.0, 10 * scale)));
    for (int i = 0; i <= 20; ++i) {
        p.drawLine(at(i / 20.0, 0), at(i / 20.0, 1));
        p.drawLine(at(0, i / 20.0), at(1, i / 20.0));
    }
    QPainterPath river;
    for (int k = 0; k <= 200; ++k) {
        const double v = k / 200.0;
        const QPointF point = at(0.15 + 0.05 * std::sin(v * 9), v);
        k == 0 ? river.moveTo(point) : river.lineTo(point);
    }
    p.setPen(QPen(kWater, std::max(2.0, 60 * scale)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(river);
    // The ring road: the demo track's figure of eight, through the warp.
    QPainterPath ring;
    for (int k = 0; k <= 1440; ++k) {
        const double a = 2 * std::numbers::pi * k / 1440.0;
        const QPointF w = warped(0.5 + 0.4 * std::sin(a), 0.5 + 0.4 * std::sin(2 * a));
        const QPointF point = at(w.x(), w.y());
        k == 0 ? ring.moveTo(point) : ring.lineTo(point);
    }
    p.setPen(QPen(kRing, std::max(2.0, 24 * scale)));
    p.drawPath(ring);
    p.setPen(QPen(kLine, 1));
    p.drawRect(0, 0, width - 1, height - 1);
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: georef_demo_pyramid <folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    georef_fixture::PyramidLayout layout;
    layout.name = "Демогород";
    layout.zoomCode = "C";
    layout.prefix = "demo";
    layout.overlapX = 40;
    layout.overlapY = 40;
    layout.levels = {{1000, 750, 600, 500}, {2000, 1500, 600, 500}, {4000, 3000, 600, 500}};
    layout.nodesX = 11;
    layout.nodesY = 11;
    layout.lon0 = kLonMin;
    layout.lat0 = kLatMin;
    layout.dlon = (kLonMax - kLonMin) / 10;
    layout.dlat = (kLatMax - kLatMin) / 10;
    std::vector<QImage> levels;
    for (const auto& level : layout.levels) {
        levels.push_back(drawLevel(level.mapWidth, level.mapHeight));
    }
    layout.pixelIndex = [&levels](std::int32_t level, std::int32_t x, std::int32_t y) -> std::uint8_t {
        const QImage& image = levels[static_cast<std::size_t>(level)];
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) {
            return georef_fixture::paletteIndex(qRgb(255, 255, 255));
        }
        return georef_fixture::paletteIndex(image.pixel(x, image.height() - 1 - y));
    };
    try {
        const auto inf = georef_fixture::writePyramid(argv[1], layout);
        std::printf("georef_demo_pyramid: %s\n", inf.string().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "georef_demo_pyramid: %s\n", error.what());
        return 1;
    }
    return 0;
}

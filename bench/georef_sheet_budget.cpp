#include "bench/WindowBench.h"
#include "georef/tests/ui/PanelFixture.h"
#include "georef/tests/ui/PyramidFixture.h"
#include "georef/ui/TmPanel.h"

#include "platform/images/Bmp.h"

#include <QApplication>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Memory and time of loading the visible sheets when every sheet file is far larger than the
// sheet size of the InfFile: a level of 200 x 200 sheets whose files are 8192 x 8192 (one file
// under every sheet name, as hard links), shown in a 1600 x 1000 panel. With a sheet size of 8192
// the files fit their sheets and the panel shows where four sheets meet. Usage:
//   georef_sheet_budget_bench gif|bmp8|bmp24 [sheet size, 200 unless given]
// Prints the sheets read, the load time, the bytes the cache holds and the peak resident memory
// of the process before and after the load.

namespace {

constexpr int kFileSize = 8192;
constexpr int kPanelWidth = 1600;
constexpr int kPanelHeight = 1000;

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::uint8_t patternIndex(int x, int y) {
    return georef_fixture::mapPixelIndex(0, x, kFileSize - 1 - y);
}

// The large sheet file, written by a child process so that its making leaves no trace in the
// peak memory measured here.
void writeLargeSheet(const std::filesystem::path& path, const std::string& format) {
    const pid_t child = fork();
    if (child == 0) {
        if (format == "gif") {
            georef_fixture::writeGif(path, kFileSize, kFileSize, patternIndex);
        } else {
            std::vector<std::uint8_t> indices(static_cast<std::size_t>(kFileSize) * kFileSize);
            for (int y = 0; y < kFileSize; ++y) {
                for (int x = 0; x < kFileSize; ++x) {
                    indices[static_cast<std::size_t>(y) * kFileSize + static_cast<std::size_t>(x)] =
                        patternIndex(x, y);
                }
            }
            std::array<std::uint32_t, 256> palette{};
            for (int i = 0; i < 216; ++i) {
                palette[static_cast<std::size_t>(i)] =
                    georef_fixture::paletteColour(static_cast<std::uint8_t>(i)) & 0xFFFFFFu;
            }
            if (format == "bmp8") {
                platform::images::writeBmp8(path, kFileSize, kFileSize, indices.data(), palette);
            } else {
                platform::images::Image image(kFileSize, kFileSize);
                for (std::size_t i = 0; i < indices.size(); ++i) {
                    image.pixels[i] = palette[indices[i]];
                }
                indices = {};
                platform::images::writeBmp(path, image, platform::images::PixelFormat::Bits24);
            }
        }
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

} // namespace

int main(int argc, char** argv) {
    const std::string format = argc > 1 ? argv[1] : "gif";
    if (format != "gif" && format != "bmp8" && format != "bmp24") {
        std::fprintf(stderr, "usage: %s gif|bmp8|bmp24\n", argv[0]);
        return 2;
    }
    int sheet = 200;
    if (argc > 2) {
        const std::string_view text(argv[2]);
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), sheet);
        if (ec != std::errc() || end != text.data() + text.size()) {
            sheet = 0;
        }
    }
    if (sheet < 1 || sheet > kFileSize) {
        std::fprintf(stderr, "sheet size 1 to %d\n", kFileSize);
        return 2;
    }
    const auto dir = benchFolder("georef_sheet_budget_bench");
    georef_fixture::PyramidLayout layout;
    layout.levels = {{std::max(4000, 2 * sheet), std::max(3000, 2 * sheet), sheet, sheet}};
    layout.writeSheets = false;
    georef_fixture::writePyramid(dir / "map", layout);
    const auto large = dir / "large.sheet";
    writeLargeSheet(large, format);
    for (int c = 0; c < 20; ++c) {
        for (int r = 0; r < 15; ++r) {
            char name[64];
            std::snprintf(name, sizeof name, "demo0_%02d_%02d.gif", c, r);
            std::filesystem::create_hard_link(large, dir / "map" / name);
        }
    }
    useOffscreenScreen(dir, 1920, 1200);
    QApplication app(argc, argv);
    georef::MapState map = georef_fixture::mapStateOf(dir / "map", layout);
    georef_fixture::FakeHost host;
    georef::ui::TmPanel view(nullptr, host);
    view.resize(kPanelWidth, kPanelHeight);
    view.setMap(&map);
    view.PaintMode = 1;
    if (sheet > kPanelWidth) {
        view.ViewOffsetX = sheet - kPanelWidth / 2;
        view.ViewOffsetY = sheet - kPanelHeight / 2;
    }
    const double before = peakMiB();
    const auto start = std::chrono::steady_clock::now();
    view.LoadVisibleSheets(true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    view.Paint();
    double heldMiB = 0;
    const auto& range = view.cache().range();
    for (int c = range.firstCol; c <= range.lastCol; ++c) {
        for (int r = range.firstRow; r <= range.lastRow; ++r) {
            const QImage* held = view.cache().image(c, r);
            heldMiB += held != nullptr ? static_cast<double>(held->sizeInBytes()) / (1 << 20) : 0.0;
        }
    }
    std::printf("%s: %zu sheet files of %d x %d for sheets of %d x %d; load %.2f s; cache holds %.1f MiB; "
                "peak RSS %.0f MiB before the load, %.0f MiB after\n",
                format.c_str(), view.cache().filesRead(), kFileSize, kFileSize, sheet, sheet, seconds,
                heldMiB, before, peakMiB());
    std::filesystem::remove_all(dir);
    return 0;
}

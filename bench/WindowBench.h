#pragma once

#include "platform/vcl/Dialogs.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

// Helpers of the benchmarks that drive a program's window offscreen.

// Before the QApplication is made: unless the caller chose a platform, windows go to an offscreen
// screen of the given size (described in a file in `folder`), large enough for the window measured.
inline void useOffscreenScreen(const std::filesystem::path& folder, int width, int height) {
    const std::filesystem::path config = folder / "screen.json";
    {
        std::ofstream out(config);
        out << R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": )" << width << R"(, "height": )"
            << height << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    }
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
    }
}

// Answers every open dialog with one file and every question with Yes; prints any message.
class AnsweringSink : public platform::vcl::DialogSink {
public:
    QString openPath;
    void message(QWidget*, const platform::vcl::MessageRequest& request) override {
        std::fprintf(stderr, "message: %s\n", request.text.toUtf8().constData());
    }
    bool confirm(QWidget*, const platform::vcl::MessageRequest&) override { return true; }
    std::optional<QString> openFile(QWidget*, const platform::vcl::FileDialogRequest&) override {
        return openPath;
    }
    std::optional<QString> saveFile(QWidget*, const platform::vcl::FileDialogRequest&) override { return {}; }
};

// A fresh folder for one run of a benchmark program, with an empty "map" folder in it.
inline std::filesystem::path benchFolder(const std::string& program) {
    const auto dir = std::filesystem::temp_directory_path() / (program + "." + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "map");
    return dir;
}

inline void runBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

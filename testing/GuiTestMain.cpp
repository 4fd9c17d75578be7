#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/vcl/Fonts.h"

// GoogleTest main for window tests: one QApplication for the whole run, offscreen unless the
// caller chose a platform (a real display, for looking at a window).
int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    platform::vcl::installFontSubstitutes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

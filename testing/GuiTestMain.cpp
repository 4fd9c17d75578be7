#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "platform/vcl/Fonts.h"

// GoogleTest main for window tests: one QApplication for the whole run, offscreen unless the
// caller chose a platform (a real display, for looking at a window). The C library keeps the
// environment's locale that the application object gives it: unlike the programs, the tests do
// not set LC_NUMERIC back to "C", so that a number text which depends on it fails here.
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    platform::vcl::installFontSubstitutes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

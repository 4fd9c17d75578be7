#include <gtest/gtest.h>

#include <clocale>

// GoogleTest main for tests without windows. The C library gets the locale of the environment,
// as a program's application object gives it, so that a number text which depends on it fails
// here as it would for the user (the suite runs under ru_RU.UTF-8, where the separator is ",").
int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

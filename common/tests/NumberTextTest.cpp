/*
 * Checks, case by case under the users' locale with "," set as the separator, that FormatReal
 * keeps "." while FloatToStr and FormatFloat use the set separator. The suite makes the
 * application object once, since making it hands the C library the environment's locale. Each test
 * skips when that locale is missing, saves the separator before setting ",", and restores it in
 * TearDown.
 */
#include "common/RealFormat.h"
#include "platform/vcl/Convert.h"
#include "testing/NumericLocale.h"
#include "testing/RowName.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

using testing_support::kUsersLocale;
using testing_support::NumericLocale;

struct Case {
    const char* name;
    double value;
    const char* file;    // FormatReal: "." always
    const char* general; // FloatToStr with the separator ","
    const char* fixed;   // FormatFloat("0.00") with the separator ","
};

// The nearest double to 999999999999999.9 is 999999999999999.875, so at 15 digits it rounds to
// 1E15 while "0.00" shows ",88". -0.125 is an exact half, and "0.00" rounds it away from zero to
// "-0,13".
const Case kCases[] = {
    {"tenThousand", 10000, "10000", "10000", "10000,00"},
    {"longitude", 37.6173, "37.6173", "37,6173", "37,62"},
    {"negative", -3.1996953, "-3.1996953", "-3,1996953", "-3,20"},
    {"gridLatitude", -89.9989974011353, "-89.9989974011353", "-89,9989974011353", "-90,00"},
    {"belowTheFilesFixedRange", 0.00005, "5E-5", "0,00005", "0,00"},
    {"fixedLimit", 1E15, "1E15", "1E15", "1000000000000000,00"},
    {"roundsUpToTheFixedLimit", 999999999999999.9, "1E15", "1E15", "999999999999999,88"},
    {"roundsUpToOne", 0.99999999999999989, "1", "1", "1,00"},
    {"halfAwayFromZero", -0.125, "-0.125", "-0,125", "-0,13"},
    {"large", 1.5E20, "1.5E20", "1,5E20", "150000000000000000000,00"},
};

// Under the users' locale with the application object made (which gives the C library the
// environment's locale), each text is the one written under the C locale.
class NumberTextUnderUsersLocale : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() {
        // Static, since the application object keeps argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "common_tests";
        static char* argv[] = {name, nullptr};
        // Only one application object may exist per process, so one that already exists is reused
        // and is not owned here.
        if (QCoreApplication::instance() == nullptr) {
            s_app = std::make_unique<QCoreApplication>(argc, argv);
        }
    }
    static void TearDownTestSuite() { s_app.reset(); }

    void SetUp() override {
        if (!m_locale.ok()) {
            GTEST_SKIP() << kUsersLocale << " is not generated on this machine";
        }
        m_separator = platform::vcl::decimalSeparator();
        platform::vcl::setDecimalSeparator(',');
    }
    void TearDown() override { platform::vcl::setDecimalSeparator(m_separator); }

private:
    static inline std::unique_ptr<QCoreApplication> s_app;
    NumericLocale m_locale{kUsersLocale};
    // The value TearDown writes back when SetUp skipped before reading the separator.
    char m_separator = '.';
};

TEST_P(NumberTextUnderUsersLocale, FilesKeepThePointAndEditBoxesTheSeparator) {
    const Case& c = GetParam();
    EXPECT_EQ(common::FormatReal(c.value), c.file);
    EXPECT_EQ(platform::vcl::FloatToStr(c.value), c.general);
    EXPECT_EQ(platform::vcl::FormatFloat("0.00", c.value), c.fixed);
}

INSTANTIATE_TEST_SUITE_P(Cases, NumberTextUnderUsersLocale, ::testing::ValuesIn(kCases),
                         testing_support::RowName());

} // namespace

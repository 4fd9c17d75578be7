#include "common/SheetName.h"
#include "common/RealFormat.h"
#include "platform/vcl/Convert.h"

#include "testing/RowName.h"

#include <gtest/gtest.h>

namespace {

struct IndexCase {
    const char* name;
    std::int32_t n;
    const char* part;
};

// Values below 10 take a "0" after the "_" even when negative, so -12 gives "_0-12", while 10 and
// above take none.
const IndexCase kIndexCases[] = {
    {"zero", 0, "_00"},         {"seven", 7, "_07"},
    {"nine", 9, "_09"},         {"ten", 10, "_10"},
    {"ninetyNine", 99, "_99"},  {"hundred", 100, "_100"},
    {"big", 2048, "_2048"},     {"minusOne", -1, "_0-1"},
    {"minusThree", -3, "_0-3"}, {"minusTwelve", -12, "_0-12"},
};

class IndexPartTest : public ::testing::TestWithParam<IndexCase> {};

TEST_P(IndexPartTest, MatchesTheTable) {
    EXPECT_EQ(common::IndexPart(GetParam().n), GetParam().part);
}

INSTANTIATE_TEST_SUITE_P(Cases, IndexPartTest, ::testing::ValuesIn(kIndexCases), testing_support::RowName());

struct FoldCase {
    const char* name;
    const char* text;
    const char* folded;
};

// The three Cyrillic rows hit the three branches: D0 90..9F stays on D0, while D0 A0..AF and D0
// 80..8F move to D1. The bytes "@[`{" sit just outside A..Z and a..z, and Ω, Ä and É are two-byte
// letters not led by D0.
const FoldCase kFoldCases[] = {
    {"Latin", "DalMoor0_ZZ.GIF", "dalmoor0_zz.gif"},
    {"CyrillicFirstHalf", "АБВГДЕЖЗИЙКЛМНОП", "абвгдежзийклмноп"},
    {"CyrillicSecondHalf", "РСТУФХЦЧШЩЪЫЬЭЮЯ", "рстуфхцчшщъыьэюя"},
    {"CyrillicBeyondTheAlphabet", "ЁЂЃЄЅІЇЈЉЊЋЌЍЎЏЀ", "ёђѓєѕіїјљњћќѝўџѐ"},
    {"LowerCaseStays", "карта ёж map", "карта ёж map"},
    {"OtherBytesStay", "Ω@[`{~ÄÉ", "Ω@[`{~ÄÉ"},
    {"TruncatedLetterAtTheEnd", "A\xD0", "a\xD0"},
};

class CaseFoldedTest : public ::testing::TestWithParam<FoldCase> {};

TEST_P(CaseFoldedTest, FoldsLatinAndCyrillicLettersOnly) {
    EXPECT_EQ(common::caseFolded(GetParam().text), GetParam().folded);
}
INSTANTIATE_TEST_SUITE_P(Cases, CaseFoldedTest, ::testing::ValuesIn(kFoldCases), testing_support::RowName());

TEST(SheetFileName, ColumnFirstThenRow) {
    EXPECT_EQ(common::SheetFileName("demoA0", 0, 0, ".bmp"), "demoA0_00_00.bmp");
    // x comes before y, so (10, 5) gives "_10_05".
    EXPECT_EQ(common::SheetFileName("demoA0", 10, 5, ".bmp"), "demoA0_10_05.bmp");
    EXPECT_EQ(common::SheetFileName("demoA0", 12, 3, ".bmp"), "demoA0_12_03.bmp");
    EXPECT_EQ(common::SheetFileName("p", -2, 100, ".gif"), "p_0-2_100.gif");
}

struct RealCase {
    const char* name;
    double value;
    const char* text;
};

// 0.0001 is the smallest value kept in fixed form, and 0.00005 goes to exponent form.
// 123456789.123456789 keeps 15 significant digits, nine before the point and six after, rounding
// to .123457. 1.5E15 is past the fixed range.
const RealCase kRealCases[] = {
    {"whole", 10000, "10000"},
    {"fraction", 37.6173, "37.6173"},
    {"negativeHalf", -0.5, "-0.5"},
    {"fixedEdge", 0.0001, "0.0001"},
    {"belowFixed", 0.00005, "5E-5"},
    {"twoAndHalfE5", 2.5E-5, "2.5E-5"},
    {"rounded15", 123456789.123456789, "123456789.123457"},
    {"large", 1.5E15, "1.5E15"},
    {"justBelowLarge", 999999999999999.0, "999999999999999"},
    {"largestBelowOne", 0.99999999999999989, "1"},
    {"negative", -1234.5, "-1234.5"},
    {"zero", 0.0, "0"},
};

class FormatRealTest : public ::testing::TestWithParam<RealCase> {};

TEST_P(FormatRealTest, DotWhateverTheSeparator) {
    // The separator is put back after the check; EXPECT_EQ does not end the test, so a failed case
    // still restores it.
    const char old = platform::vcl::decimalSeparator();
    platform::vcl::setDecimalSeparator(',');
    EXPECT_EQ(common::FormatReal(GetParam().value), GetParam().text);
    platform::vcl::setDecimalSeparator(old);
}

INSTANTIATE_TEST_SUITE_P(Cases, FormatRealTest, ::testing::ValuesIn(kRealCases), testing_support::RowName());

} // namespace

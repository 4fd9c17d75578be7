/*
 * Tests parseOgrStyle, which reads an OGR style string into optional brush, pen, text and symbol
 * parts, and colorFromBgr, which unpacks a packed colour integer.
 */
#include "platform/mapcontrol/Style.h"

#include <gtest/gtest.h>

using namespace platform::mapcontrol::detail;

namespace {

TEST(OgrStyle, ReadsTheToolsThatMapInfoTablesCarry) {
    // Two tools are separated by a semicolon, and each id lists several names separated by commas.
    // With the ogr-brush-0 and ogr-pen-0 names, the test expects a filled brush and a drawn pen.
    const auto style = parseOgrStyle("BRUSH(fc:#ff8000,bc:#ffffff,id:\"mapinfo-brush-2,ogr-brush-0\");"
                                     "PEN(w:3px,c:#0000ff,id:\"mapinfo-pen-2,ogr-pen-0\")");
    ASSERT_TRUE(style.brush && style.pen);
    EXPECT_FALSE(style.brush->none);
    EXPECT_EQ(style.brush->fore, QColor(255, 128, 0));
    EXPECT_EQ(style.brush->hatch, 0);
    EXPECT_EQ(style.pen->color, QColor(0, 0, 255));
    EXPECT_EQ(style.pen->widthPx, 3);
    EXPECT_FALSE(style.pen->none);

    // With ogr-brush-1 and ogr-pen-1, both tools are expected to be hollow, even though the brush
    // still carries a colour.
    const auto hollow =
        parseOgrStyle("BRUSH(fc:#000000,id:\"mapinfo-brush-1,ogr-brush-1\");PEN(id:\"ogr-pen-1\")");
    EXPECT_TRUE(hollow.brush->none);
    EXPECT_TRUE(hollow.pen->none);

    // The quoted text holds an escaped quote, a comma, a semicolon and brackets, so none of them
    // may end the value inside quotes. The g after the size is expected to set ground units.
    const auto label = parseOgrStyle("LABEL(t:\"a, \\\"b\\\"; (c)\",a:30,s:0.5g,c:#102030,p:5,f:\"Arial\")");
    ASSERT_TRUE(label.text);
    EXPECT_EQ(label.text->text, "a, \"b\"; (c)");
    EXPECT_TRUE(label.text->ground);
    EXPECT_DOUBLE_EQ(label.text->height, 0.5);
    EXPECT_DOUBLE_EQ(label.text->angle, 30);
    EXPECT_EQ(label.text->anchor, 5);
    EXPECT_EQ(label.text->font.family, "Arial");

    const auto symbol = parseOgrStyle("SYMBOL(a:0,c:#ff0000,s:12pt,id:\"mapinfo-sym-35,ogr-sym-9\")");
    ASSERT_TRUE(symbol.symbol);
    EXPECT_EQ(symbol.symbol->shape, 9);
    // 12 pt becomes 16 px, which is a factor of 96 / 72.
    EXPECT_DOUBLE_EQ(symbol.symbol->sizePx, 16);
}

TEST(OgrStyle, MalformedTextGivesWhatWasReadWithoutFault) {
    // Each string breaks off or carries bad values. Parsing must return without throwing, and any
    // pen it yields keeps a non-negative width.
    for (const char* text :
         {"PEN(c:#ff0000", "PEN(c:#zzzzzz,w:abc)", "((((", "LABEL(t:\"open", ";;;", "PEN()"}) {
        const auto style = parseOgrStyle(text);
        if (style.pen) {
            EXPECT_GE(style.pen->widthPx, 0) << text;
        }
    }
    // An unclosed bracket still keeps the colour that was read before the text ended.
    EXPECT_EQ(parseOgrStyle("PEN(c:#ff0000").pen->color, QColor(255, 0, 0));
}

TEST(OgrStyle, GeoSetColoursAreBlueGreenRed) {
    // The low byte goes to red, so 0x0000ff is pure red.
    EXPECT_EQ(colorFromBgr(0x0000ff), QColor(255, 0, 0));
}

} // namespace

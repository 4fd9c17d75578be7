/*
 * Drives the map-slicing window through Qt test events and checks its default field values, the
 * link between the GIF box and the colour-depth list, the file button, a full run that cuts four
 * one-colour GIF sheets into a new set, and the path taken for a malformed number. DialogRecorder
 * captures file dialogs and message boxes and answers open dialogs from a queue, so each test
 * reads what was shown instead of waiting on an operator.
 */
#include "slicer/ui/Trisselw.h"

#include "common/SheetName.h"
#include "platform/images/Gif.h"
#include "platform/images/HalftonePalette.h"
#include "testing/DialogRecorder.h"
#include "testing/TempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

TEST(SlicerWindow, StartsWithItsDefaults) {
    slicer::TForm1 form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Нарезка файлов карты"));
    EXPECT_EQ(form.size(), QSize(542, 209));
    // Edits are found by object name rather than through member pointers, so this also checks the
    // names the constructor assigns; the pairs cover all fourteen line edits.
    const std::pair<const char*, const char*> texts[] = {
        {"Edit13", "dalmoor0"}, {"Edit14", "dlmr0"}, {"Edit1", "2000"}, {"Edit2", "1934"}, {"Edit5", "1000"},
        {"Edit6", "967"},       {"Edit9", "1070"},   {"Edit10", "820"}, {"Edit7", "0"},    {"Edit8", "0"},
        {"Edit11", "0"},        {"Edit12", "0"},     {"Edit3", "0"},    {"Edit4", "0"}};
    for (const auto& [name, value] : texts) {
        EXPECT_EQ(form.findChild<QLineEdit*>(name)->text(), QString::fromUtf8(value)) << name;
    }
    EXPECT_EQ(form.findChild<QPushButton*>("Button1")->text(), QStringLiteral("Старт"));
    EXPECT_EQ(form.findChild<QPushButton*>("Button2")->text(), QStringLiteral("Файл"));
    EXPECT_TRUE(form.CheckBox1->isChecked());
    // Four depth items: 32, 24, 16 and 8, in that order.
    EXPECT_EQ(form.ComboBox1->count(), 4);
}

TEST(SlicerWindow, DepthListIsEnabledExactlyWhenGifIsNotTicked) {
    slicer::TForm1 form;
    form.show();
    // With GIF ticked by default the depth list starts disabled and sits on its second item.
    EXPECT_FALSE(form.ComboBox1->isEnabled());
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("24"));
    QTest::mouseClick(form.CheckBox1, Qt::LeftButton);
    EXPECT_FALSE(form.CheckBox1->isChecked());
    EXPECT_TRUE(form.ComboBox1->isEnabled());
    // Index 3 is the last item; the final check shows that re-ticking GIF disables the list but
    // keeps this choice.
    form.ComboBox1->setCurrentIndex(3);
    QTest::mouseClick(form.CheckBox1, Qt::LeftButton);
    EXPECT_FALSE(form.ComboBox1->isEnabled());
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("8"));
}

TEST(SlicerWindow, FileButtonPutsTheChosenPathIntoTheSourcePrefix) {
    testing_support::DialogRecorder dialogs;
    // Each Button2 click consumes the next queued answer: first a chosen path, then nullopt, which
    // acts as a cancelled dialog.
    dialogs.openAnswers.push_back(QStringLiteral("/maps/sheets/dalmoor0_00_01.gif"));
    dialogs.openAnswers.push_back(std::nullopt);
    slicer::TForm1 form;
    form.show();
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    EXPECT_EQ(form.Edit13->text(), QStringLiteral("/maps/sheets/dalmoor0_00_01.gif"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_TRUE(dialogs.shown[0].file.title.isEmpty());
    EXPECT_TRUE(dialogs.shown[0].file.filter.isEmpty());
    EXPECT_FALSE(dialogs.shown[0].file.mustExist) << "a typed stem such as dalmoor0 is accepted";
    QTest::mouseClick(form.Button2, Qt::LeftButton);
    EXPECT_EQ(form.Edit13->text(), QStringLiteral("/maps/sheets/dalmoor0_00_01.gif")) << "cancel keeps it";
}

TEST(SlicerWindow, StartCutsAGifSetAtTheChosenDepthAndSaysReady) {
    TempDir dir;
    // A 40 x 30 map as four 20 x 15 GIF sheets of one colour each.
    const std::uint32_t colours[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0x808080}};
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < 2; ++r) {
            const std::vector<std::uint8_t> indices(20 * 15, 0);
            platform::images::writeGif(common::SheetFileName((dir / "old").string(), c, r, ".gif"), 20, 15,
                                       indices.data(), {colours[c][r]});
        }
    }
    testing_support::DialogRecorder dialogs;
    slicer::TForm1 form;
    form.show();
    form.Edit13->setText(QString::fromStdString((dir / "old").string()));
    form.Edit14->setText(QString::fromStdString((dir / "new").string()));
    // The old 20 x 15 sheets tile the 40 x 30 map exactly; new 25 x 30 sheets need ceil(40/25) = 2
    // columns and ceil(30/30) = 1 row, hence new_00_00 and new_01_00 exist but new_00_01 does not.
    const std::pair<QLineEdit*, const char*> numbers[] = {{form.Edit1, "40"}, {form.Edit2, "30"},
                                                          {form.Edit5, "20"}, {form.Edit6, "15"},
                                                          {form.Edit9, "25"}, {form.Edit10, "30"}};
    for (const auto& [edit, value] : numbers) {
        // Clearing and then typing goes through the edit's key handling, the way an operator would
        // enter a value.
        edit->clear();
        QTest::keyClicks(edit, value);
    }
    QTest::mouseClick(form.CheckBox1, Qt::LeftButton);
    form.ComboBox1->setCurrentIndex(3);
    QTest::mouseClick(form.CheckBox1, Qt::LeftButton); // GIF again: the list is disabled, "8" still counts
    QTest::mouseClick(form.Button1, Qt::LeftButton);

    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], QStringLiteral("Ready!"));
    EXPECT_TRUE(fs::exists(dir / "new_00_00.gif"));
    EXPECT_TRUE(fs::exists(dir / "new_01_00.gif"));
    EXPECT_FALSE(fs::exists(dir / "new_00_01.gif"));
    const std::string bytes = testing_support::readFile(dir / "new_00_00.gif");
    // Byte 10 of a GIF is the packed field of the logical screen descriptor; low bits 7 mean a
    // global colour table of 2^(7+1) = 256 entries.
    EXPECT_EQ(bytes[10] & 7, 7) << "the 256 halftone colours";
    // new_01_00 starts at map x = 25, inside source column 1 (x 20 to 39); its bottom row comes
    // from source row 0, so row numbers count upward from the map's bottom, and from map x = 40
    // on, pixel 15 here, the sheet is filled white.
    const QImage sheet(QString::fromStdString((dir / "new_01_00.gif").string()));
    ASSERT_EQ(sheet.size(), QSize(25, 30));
    EXPECT_EQ(sheet.pixel(0, 29) & 0xFFFFFF, 0x0000FFu) << "source (1, 0) bottom left";
    EXPECT_EQ(sheet.pixel(0, 0) & 0xFFFFFF, 0x808080u) << "source (1, 1), a halftone grey";
    EXPECT_EQ(sheet.pixel(15, 0) & 0xFFFFFF, 0xFFFFFFu) << "beyond the map's right edge";
}

TEST(SlicerWindow, BadNumberIsShownAndNothingIsWritten) {
    TempDir dir;
    testing_support::DialogRecorder dialogs;
    slicer::TForm1 form;
    form.show();
    form.Edit14->setText(QString::fromStdString((dir / "new").string()));
    // Edit8 holds the old vertical overlap; the letter o makes it fail integer parsing.
    form.Edit8->clear();
    QTest::keyClicks(form.Edit8, "1o");
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], QStringLiteral("'1o' is not a valid integer value"));
    // An empty directory after the click shows the bad value stopped the run before any sheet was
    // written.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

} // namespace

/*
 * Drives the renamer window through Qt's test helpers. It checks the window's default texts and
 * size, and shows that clicking Start with the default texts reports the first failed number
 * conversion and renames nothing. It also shows that typed ranges rename a block of files in a
 * temporary folder. Dialogs go to a recorder, so each test can assert on the messages shown.
 */
#include "renamer/ui/Unit1.h"
#include "testing/DialogRecorder.h"
#include "testing/TempDir.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Clears the edit, then sends each character as a key click, so the text arrives as typed input
// rather than as a set value.
void type(QLineEdit* edit, const QString& text) {
    edit->clear();
    QTest::keyClicks(edit, text);
}

TEST(RenamerWindow, StartsWithItsDefaults) {
    renamer::TForm1 form;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Переименовать файлы"));
    EXPECT_EQ(form.size(), QSize(348, 175));
    EXPECT_EQ(form.findChild<QLineEdit*>("Edit1")->text(), QStringLiteral("преффикс"));
    EXPECT_EQ(form.findChild<QLineEdit*>("Edit9")->text(), QStringLiteral("png"));
    EXPECT_EQ(form.findChild<QLineEdit*>("Edit8")->text(), QStringLiteral("по"));
    EXPECT_EQ(form.findChild<QPushButton*>("Button1")->text(), QStringLiteral("Старт"));
}

TEST(RenamerWindow, DefaultTextsGiveTheConversionErrorAndTouchNothing) {
    TempDir dir;
    testing_support::writeFile(dir / "a_00_00.png", "x");
    testing_support::DialogRecorder dialogs;
    renamer::TForm1 form;
    form.show();
    // Edit3 holds its non-numeric default and is converted first, so its text is the one named and
    // the run never starts.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_EQ(dialogs.messages()[0], QStringLiteral("'с' is not a valid integer value"));
    EXPECT_TRUE(fs::exists(dir / "a_00_00.png"));
}

TEST(RenamerWindow, TypedRangesRenameTheBlock) {
    TempDir dir;
    for (const char* name :
         {"map_00_00.png", "map_00_01.png", "map_01_00.png", "map_01_01.png", "map_02_00.png"}) {
        testing_support::writeFile(dir / name, name);
    }
    testing_support::DialogRecorder dialogs;
    renamer::TForm1 form;
    form.show();
    form.Edit1->setText(QString::fromStdString((dir / "map").string()));
    // Cyrillic cannot be typed through QTest's key map; the text is set as a paste would.
    form.Edit2->setText(QString::fromStdString((dir / "лист").string()));
    type(form.Edit3, "0");
    type(form.Edit4, "1");
    type(form.Edit5, "0");
    type(form.Edit6, "1");
    // New X from 10 and new Y from -1: old (0,0) becomes (10,-1), whose index part reads "0-1",
    // and old (1,1) becomes (11,0).
    type(form.Edit7, "10");
    type(form.Edit8, "-1");
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(testing_support::readFile(dir / "лист_10_0-1.png"), "map_00_00.png");
    EXPECT_EQ(testing_support::readFile(dir / "лист_11_00.png"), "map_01_01.png");
    EXPECT_TRUE(fs::exists(dir / "map_02_00.png")) << "outside the X range";
    EXPECT_FALSE(fs::exists(dir / "map_00_00.png"));
}

} // namespace

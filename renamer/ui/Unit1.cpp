/*
 * Builds the renamer's fixed-size window and runs a renaming when Start is clicked. The
 * constructor places each edit, label, the bevel and the button at fixed coordinates and gives
 * each the object name tests look it up by. The range edits start with captions rather than
 * numbers. The click handler converts the six range edits to integers, then reads the prefixes and
 * extension and hands the block to renameBlock, all inside guarded, which shows a conversion error
 * as a dialog.
 */
#include "renamer/ui/Unit1.h"

#include "platform/vcl/Controls.h"
#include "platform/vcl/Convert.h"
#include "platform/vcl/Dialogs.h"
#include "renamer/core/SheetRenaming.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace renamer {

using platform::vcl::editText;
using platform::vcl::makeEdit;
using platform::vcl::makeLabel;

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Переименовать файлы"));
    setGeometry(182, 352, 348, 175);
    // Fixed at the same 348x175 the geometry set, so the window cannot be resized.
    setFixedSize(348, 175);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);

    Edit1 = makeEdit(this, "Edit1", 24, 32, 85, QStringLiteral("преффикс"));
    Edit9 = makeEdit(this, "Edit9", 120, 32, 37, QStringLiteral("png"));
    Edit2 = makeEdit(this, "Edit2", 197, 32, 92, QStringLiteral("новый префикс"));
    Label1 = makeLabel(this, "Label1", 20, 68, QStringLiteral("X"));
    // The range edits start with non-numeric texts, so a click before they are filled in fails at
    // the first conversion.
    Edit3 = makeEdit(this, "Edit3", 44, 64, 49, QStringLiteral("с"));
    Edit4 = makeEdit(this, "Edit4", 104, 64, 45, QStringLiteral("по"));
    Edit7 = makeEdit(this, "Edit7", 196, 64, 53, QStringLiteral("с"));
    Label2 = makeLabel(this, "Label2", 20, 96, QStringLiteral("Y"));
    Edit5 = makeEdit(this, "Edit5", 44, 92, 49, QStringLiteral("с"));
    Edit6 = makeEdit(this, "Edit6", 104, 92, 45, QStringLiteral("по"));
    Edit8 = makeEdit(this, "Edit8", 196, 92, 53, QStringLiteral("по"));

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::VLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(176, 8, 2, 160);

    Button1 = new QPushButton(QStringLiteral("Старт"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(256, 72, 75, 25);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
}

void TForm1::Button1Click() {
    // guarded catches a conversion's exception and shows its message; since renameBlock comes
    // last, a bad number ends the click before any file is touched.
    platform::vcl::guarded(this, [this] {
        using platform::vcl::StrToInt;
        // The conversions run in this order, so the first bad text is the one named.
        RenameBlock block;
        block.xFrom = StrToInt(editText(Edit3));
        block.yFrom = StrToInt(editText(Edit5));
        block.xTo = StrToInt(editText(Edit4));
        block.yTo = StrToInt(editText(Edit6));
        block.newXFrom = StrToInt(editText(Edit7));
        block.newYFrom = StrToInt(editText(Edit8));
        block.oldPrefix = editText(Edit1);
        block.newPrefix = editText(Edit2);
        block.extension = editText(Edit9);
        // The summary is dropped, so missing and failed files give no message.
        renameBlock(block);
    });
}

} // namespace renamer

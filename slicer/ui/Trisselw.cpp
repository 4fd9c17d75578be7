/*
 * Builds the map-slicing window as a fixed layout of labels, line edits, a depth list and a GIF
 * box, and wires its two buttons and the box to handlers. Start copies every field's raw text into
 * a ResliceInput, parses it, runs one reslice pass and reports Ready! once the pass returns; File
 * fills the source prefix from an open dialog. Fields left of the vertical bevel describe the
 * existing sheet set and the map, those right of it the new set.
 */
#include "slicer/ui/Trisselw.h"

#include "platform/vcl/Controls.h"
#include "platform/vcl/Dialogs.h"
#include "slicer/core/ReslicePass.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace slicer {

using platform::vcl::editText;
using platform::vcl::makeButton;
using platform::vcl::makeEdit;
using platform::vcl::makeLabel;

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Нарезка файлов карты"));
    // The size 542 x 209 is what the defaults test checks; the position only places the window on
    // screen.
    setGeometry(124, 150, 542, 209);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);

    Button2 = makeButton(this, "Button2", 4, 4, 65, QStringLiteral("Файл"));
    Label7 = makeLabel(this, "Label7", 72, 8, QStringLiteral("Префикс:"));
    Edit13 = makeEdit(this, "Edit13", 128, 4, 129, QStringLiteral("dalmoor0"));
    Edit14 = makeEdit(this, "Edit14", 292, 4, 121, QStringLiteral("dlmr0"));
    Button1 = makeButton(this, "Button1", 424, 4, 75, QStringLiteral("Старт"));
    Label2 = makeLabel(this, "Label2", 136, 28, QStringLiteral("Х"));
    Label3 = makeLabel(this, "Label3", 208, 28, QStringLiteral("Y"));
    Label1 = makeLabel(this, "Label1", 4, 48, QStringLiteral("Полный размер карты:"));
    Edit1 = makeEdit(this, "Edit1", 132, 44, 53, QStringLiteral("2000"));
    Edit2 = makeEdit(this, "Edit2", 208, 44, 49, QStringLiteral("1934"));
    Label5 = makeLabel(this, "Label5", 48, 72, QStringLiteral("Размер листа:"));
    Edit5 = makeEdit(this, "Edit5", 132, 68, 53, QStringLiteral("1000"));
    Edit6 = makeEdit(this, "Edit6", 208, 68, 49, QStringLiteral("967"));
    Edit9 = makeEdit(this, "Edit9", 292, 68, 49, QStringLiteral("1070"));
    Edit10 = makeEdit(this, "Edit10", 356, 68, 49, QStringLiteral("820"));
    Label6 = makeLabel(this, "Label6", 52, 96, QStringLiteral("Перекрытие:"));
    Edit7 = makeEdit(this, "Edit7", 132, 92, 53, QStringLiteral("0"));
    Edit8 = makeEdit(this, "Edit8", 208, 92, 49, QStringLiteral("0"));
    Edit11 = makeEdit(this, "Edit11", 292, 92, 49, QStringLiteral("0"));
    Edit12 = makeEdit(this, "Edit12", 356, 92, 49, QStringLiteral("0"));
    Label4 = makeLabel(this, "Label4", 76, 124, QStringLiteral("Отступ:"));
    Edit3 = makeEdit(this, "Edit3", 132, 120, 53, QStringLiteral("0"));
    Edit4 = makeEdit(this, "Edit4", 208, 120, 53, QStringLiteral("0"));
    Label8 = makeLabel(this, "Label8", 80, 152, QStringLiteral("Цвет:"));

    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    // kEditHeight keeps the list the same height as the line edits beside it.
    ComboBox1->setGeometry(132, 148, 53, platform::vcl::kEditHeight);
    ComboBox1->addItems(
        {QStringLiteral("32"), QStringLiteral("24"), QStringLiteral("16"), QStringLiteral("8")});
    // Index 1 is 24; Button1Click passes the index, not the text, so this item order fixes which
    // depth each index means.
    ComboBox1->setCurrentIndex(1);
    // Set by hand because the toggled connection is made only at the end, so setChecked(true)
    // below never reaches CheckBox1Click.
    ComboBox1->setEnabled(false);

    CheckBox1 = new QCheckBox(QStringLiteral("GIF"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(204, 152, 57, 17);
    CheckBox1->setChecked(true);

    // A sunken vertical line at x = 276 separating the source columns from the new-set columns.
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::VLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(276, 4, 2, 196);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    // toggled rather than clicked, so setChecked calls made after construction also update the
    // list.
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm1::CheckBox1Click);
}

void TForm1::Button1Click() {
    platform::vcl::guarded(this, [this] {
        // Fields are copied as raw text and parseResliceInput does all number checking, so a bad
        // value such as '1o' stops the lambda before runReslicePass writes anything and before
        // Ready! is shown.
        ResliceInput input;
        input.sourcePrefix = editText(Edit13);
        input.newPrefix = editText(Edit14);
        input.mapWidth = editText(Edit1);
        input.mapHeight = editText(Edit2);
        input.sheetWidth = editText(Edit5);
        input.sheetHeight = editText(Edit6);
        input.overlapX = editText(Edit7);
        input.overlapY = editText(Edit8);
        input.newSheetWidth = editText(Edit9);
        input.newSheetHeight = editText(Edit10);
        input.newOverlapX = editText(Edit11);
        input.newOverlapY = editText(Edit12);
        input.offsetX = editText(Edit3);
        input.offsetY = editText(Edit4);
        input.gifMode = CheckBox1->isChecked();
        // Read even while GIF is ticked and the list is disabled, so the last chosen depth is
        // still passed on.
        input.depthItem = ComboBox1->currentIndex();
        runReslicePass(parseResliceInput(input));
        platform::vcl::ShowMessage(QStringLiteral("Ready!"), this);
    });
}

void TForm1::Button2Click() {
    platform::vcl::guarded(this, [this] {
        // OpenDialog1: no title, no filter, and a typed name need not exist, so the operator can
        // type the sheet name stem itself into the dialog.
        platform::vcl::FileDialogRequest request;
        request.mustExist = false;
        // A cancelled dialog yields no value and leaves Edit13 as it was.
        if (const auto chosen = platform::vcl::dialogs().openFile(this, request)) {
            // absoluteFilePath resolves a bare typed stem against the working directory; an
            // already absolute choice comes back unchanged.
            Edit13->setText(QFileInfo(*chosen).absoluteFilePath());
        }
    });
}

void TForm1::CheckBox1Click() {
    // The depth list is usable only while GIF output is off.
    ComboBox1->setEnabled(!CheckBox1->isChecked());
}

} // namespace slicer

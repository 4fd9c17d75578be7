#include "renamer/ui/Unit1.h"

#include "platform/vcl/Convert.h"
#include "platform/vcl/Dialogs.h"
#include "renamer/core/SheetRenaming.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace renamer {
namespace {

constexpr int kEditHeight = 21;

QLineEdit* makeEdit(QWidget* parent, const char* name, int left, int top, int width, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(left, top, width, kEditHeight);
    return edit;
}

QLabel* makeLabel(QWidget* parent, const char* name, int left, int top, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->move(left, top);
    return label;
}

std::string text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Переименовать файлы"));
    setGeometry(182, 352, 348, 175);
    setFixedSize(348, 175);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);

    Edit1 = makeEdit(this, "Edit1", 24, 32, 85, QStringLiteral("преффикс"));
    Edit9 = makeEdit(this, "Edit9", 120, 32, 37, QStringLiteral("png"));
    Edit2 = makeEdit(this, "Edit2", 197, 32, 92, QStringLiteral("новый префикс"));
    Label1 = makeLabel(this, "Label1", 20, 68, QStringLiteral("X"));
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
    platform::vcl::guarded(this, [this] {
        using platform::vcl::StrToInt;
        // The conversions run in this order, so the first bad text is the one named.
        RenameBlock block;
        block.xFrom = StrToInt(text(Edit3));
        block.yFrom = StrToInt(text(Edit5));
        block.xTo = StrToInt(text(Edit4));
        block.yTo = StrToInt(text(Edit6));
        block.newXFrom = StrToInt(text(Edit7));
        block.newYFrom = StrToInt(text(Edit8));
        block.oldPrefix = text(Edit1);
        block.newPrefix = text(Edit2);
        block.extension = text(Edit9);
        renameBlock(block);
    });
}

} // namespace renamer

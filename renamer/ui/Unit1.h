#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace renamer {

// The renamer's one window: old prefix and ranges on the left, new prefix and origin on the right.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    QLineEdit* Edit1; // old prefix
    QLineEdit* Edit9; // extension, without the dot
    QLineEdit* Edit2; // new prefix
    QLabel* Label1;
    QLineEdit* Edit3; // first old X
    QLineEdit* Edit4; // last old X
    QLineEdit* Edit7; // first new X
    QLabel* Label2;
    QLineEdit* Edit5; // first old Y
    QLineEdit* Edit6; // last old Y
    QLineEdit* Edit8; // first new Y
    QFrame* Bevel1;
    QPushButton* Button1;

public slots:
    void Button1Click();
};

} // namespace renamer

#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace slicer {

// The slicer's one window: the existing sheet set left of the line, the set to make right of it.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    QPushButton* Button2; // "Файл"
    QLabel* Label7;
    QLineEdit* Edit13;    // source prefix
    QLineEdit* Edit14;    // new prefix
    QPushButton* Button1; // "Старт"
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label1;
    QLineEdit* Edit1; // map width
    QLineEdit* Edit2; // map height
    QLabel* Label5;
    QLineEdit* Edit5;  // source sheet width
    QLineEdit* Edit6;  // source sheet height
    QLineEdit* Edit9;  // new sheet width
    QLineEdit* Edit10; // new sheet height
    QLabel* Label6;
    QLineEdit* Edit7;  // source overlap across
    QLineEdit* Edit8;  // source overlap up
    QLineEdit* Edit11; // new overlap across
    QLineEdit* Edit12; // new overlap up
    QLabel* Label4;
    QLineEdit* Edit3; // offset across
    QLineEdit* Edit4; // offset up
    QLabel* Label8;
    QComboBox* ComboBox1; // bits per pixel of the working bitmaps
    QCheckBox* CheckBox1; // GIF mode
    QFrame* Bevel1;

public slots:
    void Button1Click();
    void Button2Click();
    void CheckBox1Click();
};

} // namespace slicer

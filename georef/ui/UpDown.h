#pragma once

#include <QWidget>

class QLineEdit;

namespace georef::ui {

// Arrow buttons beside an edit: each click moves the edit's number to the next whole number up or
// down (from 6 to 7 or 5, from 6,5 to 7 or 6), not below the minimum. The edit keeps whatever the
// operator types.
class UpDown : public QWidget {
    Q_OBJECT
public:
    UpDown(QLineEdit* associate, int minimum, int position, QWidget* parent = nullptr);
    void step(int delta);

private:
    QLineEdit* m_associate;
    int m_minimum;
};

} // namespace georef::ui

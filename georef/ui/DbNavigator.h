#pragma once

#include <QWidget>

class QToolButton;

namespace georef::ui {

class DataSource;

// The navigator of the tie-point grid: first, prior, next, last and delete. Delete removes the
// current row at once, without asking.
class DbNavigator : public QWidget {
    Q_OBJECT
public:
    explicit DbNavigator(QWidget* parent = nullptr);
    void setDataSource(DataSource* source) { m_source = source; }

    void First();
    void Prior();
    void Next();
    void Last();
    void Delete();

private:
    DataSource* m_source = nullptr;
};

} // namespace georef::ui

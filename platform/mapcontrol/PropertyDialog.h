#pragma once

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QListWidget;

namespace platform::mapcontrol {

class MapCore;

// The map control's own property dialog: zoom, centre, title visibility and the layers' visibility.
// Nothing changes until OK; a text that is no number leaves the dialog open with a message.
class PropertyDialog : public QDialog {
    Q_OBJECT
public:
    PropertyDialog(MapCore& map, QWidget* parent);

    void accept() override;

private:
    MapCore& m_map;
    QLineEdit* m_zoom;
    QLineEdit* m_centerX;
    QLineEdit* m_centerY;
    QCheckBox* m_titleVisible;
    QListWidget* m_layers;
};

} // namespace platform::mapcontrol

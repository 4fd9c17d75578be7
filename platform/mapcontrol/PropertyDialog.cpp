/*
 * Builds a modal dialog from the map's current zoom, centre, title visibility and layer
 * visibility, and writes these back only when OK is pressed with valid numbers. The constructor
 * reads each value from the MapCore once. accept parses the three text fields first; on any
 * failure it shows a message and returns without closing, so nothing has been changed. List rows
 * are matched to layers by position, row i being layer i + 1.
 */
#include "platform/mapcontrol/PropertyDialog.h"

#include "platform/mapcontrol/MapCore.h"
#include "platform/vcl/Dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <cmath>

namespace platform::mapcontrol {

namespace {

// Fifteen significant digits give short text for a value such as 0.1 instead of a long run of
// digits.
QString numberText(double value) {
    return QString::number(value, 'g', 15);
}

// Reads a number written with "." or ","; nothing for any other text.
std::optional<double> numberOf(const QString& text) {
    QString t = text.trimmed();
    t.replace(',', '.');
    bool ok = false;
    const double value = t.toDouble(&ok);
    // Infinities and NaN are refused as well, so zoom and centre stay finite numbers.
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

} // namespace

PropertyDialog::PropertyDialog(MapCore& map, QWidget* parent) : QDialog(parent), m_map(map) {
    setObjectName("mapPropertyDialog");
    setWindowTitle(QStringLiteral("Свойства карты"));
    setModal(true);

    m_zoom = new QLineEdit(numberText(map.Zoom()), this);
    m_zoom->setObjectName("zoom");
    m_centerX = new QLineEdit(numberText(map.CenterX()), this);
    m_centerX->setObjectName("centerX");
    m_centerY = new QLineEdit(numberText(map.CenterY()), this);
    m_centerY->setObjectName("centerY");
    auto title = map.get_Title();
    m_titleVisible = new QCheckBox(QStringLiteral("Показывать заголовок"), this);
    m_titleVisible->setObjectName("titleVisible");
    m_titleVisible->setChecked(title.TitleVisible());

    m_layers = new QListWidget(this);
    m_layers->setObjectName("layers");
    auto layers = map.get_Layers();
    // Layers are numbered from 1 here, so row 0 holds layer 1.
    for (int i = 1; i <= layers.LayerCount(); ++i) {
        auto layer = layers.LayerItem(i);
        auto* item = new QListWidgetItem(QString::fromStdString(layer.LayerName()), m_layers);
        // Makes each row checkable; the check state is what accept writes back as visibility.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(layer.LayerVisible() ? Qt::Checked : Qt::Unchecked);
    }

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Масштаб"), m_zoom);
    form->addRow(QStringLiteral("Центр X"), m_centerX);
    form->addRow(QStringLiteral("Центр Y"), m_centerY);
    form->addRow(m_titleVisible);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_layers);
    layout->addWidget(buttons);
}

void PropertyDialog::accept() {
    const auto zoom = numberOf(m_zoom->text());
    const auto centerX = numberOf(m_centerX->text());
    const auto centerY = numberOf(m_centerY->text());
    // Zoom must be above zero: View::pixelsPerMapUnit divides by it, so 0 would give an infinite
    // scale and a negative value a mirrored map.
    if (!zoom || *zoom <= 0 || !centerX || !centerY) {
        platform::vcl::ShowMessage(QStringLiteral("Неверное число"), this);
        return;
    }
    // Reached only after all three fields have parsed, so the map never receives a partial set of
    // values.
    m_map.Zoom(*zoom);
    m_map.CenterX(*centerX);
    m_map.CenterY(*centerY);
    m_map.get_Title().TitleVisible(m_titleVisible->isChecked() ? 1 : 0);
    auto layers = m_map.get_Layers();
    // The smaller count keeps both the list index and the layer number within range if the two
    // counts differ.
    const int count = std::min(layers.LayerCount(), m_layers->count());
    for (int i = 0; i < count; ++i) {
        auto layer = layers.LayerItem(i + 1);
        const bool checked = m_layers->item(i)->checkState() == Qt::Checked;
        // Only layers whose state differs from their row are written to.
        if (layer.LayerVisible() != checked) {
            layer.LayerVisible(checked ? 1 : 0);
        }
    }
    QDialog::accept();
}

} // namespace platform::mapcontrol

/*
 * Registers metric-compatible families in Qt's font substitution table for the Windows faces the
 * windows name, so a request for one of those faces can fall back to a family the machine has.
 */
#include "platform/vcl/Fonts.h"

#include <QFont>
#include <QStringList>

namespace platform::vcl {

void installFontSubstitutes() {
    // One ordered list serves all three sans faces, so they fall back to the same families.
    const QStringList sans = {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                              QStringLiteral("DejaVu Sans Condensed")};
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"), sans);
    QFont::insertSubstitutions(QStringLiteral("Arial"), sans);
    QFont::insertSubstitutions(QStringLiteral("Tahoma"), sans);
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                               {QStringLiteral("Liberation Serif"), QStringLiteral("DejaVu Serif")});
    QFont::insertSubstitutions(QStringLiteral("Courier New"),
                               {QStringLiteral("Liberation Mono"), QStringLiteral("DejaVu Sans Mono")});
}

} // namespace platform::vcl

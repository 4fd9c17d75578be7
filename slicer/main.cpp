/*
 * Starts the Qt application, installs font substitutes before the form is built, then shows the
 * form until the event loop ends.
 */
#include "platform/vcl/Fonts.h"
#include "slicer/ui/Trisselw.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Trissel"));
    platform::vcl::installFontSubstitutes();
    slicer::TForm1 form;
    form.show();
    return QApplication::exec();
}

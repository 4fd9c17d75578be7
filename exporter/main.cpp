#include "exporter/ui/Unit1.h"
#include "platform/vcl/Fonts.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Halvex"));
    platform::vcl::installFontSubstitutes();
    exporter::TForm1 form;
    form.show();
    return app.exec();
}

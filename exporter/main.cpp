#include "exporter/ui/Unit1.h"
#include "platform/vcl/Fonts.h"

#include <QApplication>

#include <clocale>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The application object gave the C library the user's locale; the C library's numbers go back
    // to "." so that GDAL, SQLite and the ODBC driver read and write them as their files have them.
    std::setlocale(LC_NUMERIC, "C");
    app.setApplicationName(QStringLiteral("Halvex"));
    platform::vcl::installFontSubstitutes();
    exporter::TForm1 form;
    form.show();
    return app.exec();
}

#include "tilegen/ui/Mapf.h"
#include "tilegen/ui/Progressf.h"

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Fonts.h"

#include <QApplication>

#include <clocale>
#include <exception>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The application object gave the C library the user's locale; the C library's numbers go back
    // to "." so that GDAL, SQLite and the ODBC driver read and write them as their files have them.
    std::setlocale(LC_NUMERIC, "C");
    app.setApplicationName("Zorvane");
    platform::vcl::installFontSubstitutes();
    try {
        // The progress window stays hidden until a conversion shows it; it outlives the main window.
        tilegen::TfmProgress fmProgress;
        tilegen::TForm1 Form1(&fmProgress);
        Form1.show();
        return app.exec();
    } catch (const std::exception& error) {
        platform::vcl::showException(error);
    } catch (...) {
        platform::vcl::showUnknownException();
    }
    return 1;
}

#include "georef/ui/Mainf.h"

#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Fonts.h"

#include <QApplication>

#include <clocale>
#include <exception>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The application object gave the C library the user's locale; the C library's numbers go back
    // to "." so that GDAL, SQLite and the ODBC driver read and write them as their files have them.
    std::setlocale(LC_NUMERIC, "C");
    app.setApplicationName("Movrant");
    platform::vcl::installFontSubstitutes();
    // A window that cannot be made (a table that does not open) is shown and ends the program.
    std::unique_ptr<georef::ui::TMainW> window;
    try {
        window = std::make_unique<georef::ui::TMainW>();
    } catch (const std::exception& error) {
        platform::vcl::showException(error);
        return 1;
    } catch (...) {
        platform::vcl::showUnknownException();
        return 1;
    }
    window->show();
    return app.exec();
}

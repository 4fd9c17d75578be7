#include "platform/vcl/Dialogs.h"
#include "platform/vcl/Fonts.h"
#include "renamer/ui/Unit1.h"

#include <QApplication>

#include <clocale>
#include <memory>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The application object gave the C library the user's locale; the C library's numbers go back
    // to "." so that GDAL, SQLite and the ODBC driver read and write them as their files have them.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Pellork"));
    platform::vcl::installFontSubstitutes();
    // A failure while the window is made is shown like any other, then the program ends.
    std::unique_ptr<renamer::TForm1> form;
    if (!platform::vcl::guarded(nullptr, [&form] { form = std::make_unique<renamer::TForm1>(); })) {
        return 1;
    }
    form->show();
    return QApplication::exec();
}

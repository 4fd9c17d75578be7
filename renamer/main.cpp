#include "renamer/ui/Unit1.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellork"));
    renamer::TForm1 form;
    form.show();
    return QApplication::exec();
}

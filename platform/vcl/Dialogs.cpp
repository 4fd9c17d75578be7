/*
 * Sends every message box, Yes/No question and file dialog through a DialogSink: dialogs() returns
 * the sink set by setDialogSink, or a Qt-backed one when none is set, so tests can answer in place
 * of windows. The free functions build a MessageRequest from the application name or a given
 * caption, the text and an icon. The Qt sink shows these as a QMessageBox, a Yes/No box that
 * closes only through its buttons, and a QFileDialog. File filters arrive in the class library's
 * "description|patterns|…" form and qtFilter turns them into Qt's form.
 */
#include "platform/vcl/Dialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>

namespace platform::vcl {
namespace {

// MessageIcon::None, and any value not listed, gives NoIcon.
QMessageBox::Icon qtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Stop:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The platform's Yes/No question: it has no close button and Escape does nothing, so it ends only
// with one of its two buttons (Qt's box would take Escape and closing as No).
class QuestionBox final : public QMessageBox {
public:
    QuestionBox(Icon icon, const QString& caption, const QString& text, QWidget* parent)
        : QMessageBox(icon, caption, text, QMessageBox::Yes | QMessageBox::No, parent) {
        // A title bar without a close button: CustomizeWindowHint keeps only the hints listed
        // here.
        setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                       Qt::WindowTitleHint);
        // Enter answers Yes.
        setDefaultButton(QMessageBox::Yes);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Escape is accepted here so that QMessageBox never sees it and cannot close the box.
        if (event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
    // Closing from the window manager or by keyboard is refused.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

class QtDialogSink final : public DialogSink {
public:
    void message(QWidget* parent, const MessageRequest& request) override {
        QMessageBox box(qtIcon(request.icon), request.caption, request.text, QMessageBox::Ok, parent);
        box.exec();
    }

    bool confirm(QWidget* parent, const MessageRequest& request) override {
        QuestionBox box(qtIcon(request.icon), request.caption, request.text, parent);
        // Only the Yes button gives true.
        return box.exec() == QMessageBox::Yes;
    }

    std::optional<QString> openFile(QWidget* parent, const FileDialogRequest& request) override {
        QFileDialog dialog(parent, request.title, request.initialDir, qtFilter(request.filter));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // When the file need not exist, any typed name is accepted.
        dialog.setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
        if (!request.defaultExt.isEmpty()) {
            dialog.setDefaultSuffix(request.defaultExt);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        // Only the first selection is returned, made absolute.
        return QFileInfo(dialog.selectedFiles().front()).absoluteFilePath();
    }

    std::optional<QString> saveFile(QWidget* parent, const FileDialogRequest& request) override {
        QFileDialog dialog(parent, request.title, request.initialDir, qtFilter(request.filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (!request.defaultExt.isEmpty()) {
            dialog.setDefaultSuffix(request.defaultExt);
        }
        // Qt asks before overwriting by default; the question is switched off only when not
        // requested.
        if (!request.promptOverwrite) {
            dialog.setOption(QFileDialog::DontConfirmOverwrite);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        return QFileInfo(dialog.selectedFiles().front()).absoluteFilePath();
    }
};

QtDialogSink& qtSink() {
    static QtDialogSink sink;
    return sink;
}

// Null selects the Qt sink; setDialogSink(nullptr) restores it. The caller keeps ownership of any
// sink it sets.
DialogSink* g_sink = nullptr;

} // namespace

DialogSink& dialogs() {
    return g_sink != nullptr ? *g_sink : qtSink();
}

void setDialogSink(DialogSink* sink) {
    g_sink = sink;
}

QString applicationTitle() {
    return QApplication::applicationName();
}

void ShowMessage(const QString& text, QWidget* parent) {
    dialogs().message(parent, {applicationTitle(), text, MessageIcon::None});
}

bool Confirm(const QString& text, const QString& caption, QWidget* parent) {
    return dialogs().confirm(parent, {caption, text, MessageIcon::Question});
}

void MessageBox(const QString& text, const QString& caption, MessageIcon icon, QWidget* parent) {
    dialogs().message(parent, {caption, text, icon});
}

void showException(const std::exception& error, QWidget* parent) {
    dialogs().message(parent, {applicationTitle(), QString::fromUtf8(error.what()), MessageIcon::Stop});
}

void showUnknownException(QWidget* parent) {
    // The box shows an empty text under the application's title.
    dialogs().message(parent, {applicationTitle(), QString(), MessageIcon::Stop});
}

// Trace: "Text|*.txt;*.log|All|*.*" gives "Text (*.txt *.log);;All (*.*)". A last description
// without patterns is dropped.
QString qtFilter(const QString& classLibraryFilter) {
    const QStringList parts = classLibraryFilter.split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
    }
    return filters.join(QStringLiteral(";;"));
}

} // namespace platform::vcl

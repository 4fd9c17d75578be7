#pragma once

#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <utility>

class QWidget;

// Message boxes, confirmations and file dialogs of the class library. Every window goes through
// one DialogSink so that tests can answer instead of an operator.
namespace platform::vcl {

enum class MessageIcon { None, Information, Warning, Stop, Question };

struct MessageRequest {
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::None;
};

struct FileDialogRequest {
    QString title;  // empty: the platform's default title
    QString filter; // class-library form: "GeoSet|*.gst|All files|*.*"
    QString initialDir;
    QString defaultExt;    // without the dot; added to a typed name that has no extension
    bool mustExist = true; // open dialogs: the file must exist
    bool promptOverwrite = false;
};

class DialogSink {
public:
    virtual ~DialogSink() = default;
    // A box with a single OK button.
    virtual void message(QWidget* parent, const MessageRequest& request) = 0;
    // A Yes/No box that ends only with one of its buttons (no close button, Escape does nothing);
    // true for Yes.
    virtual bool confirm(QWidget* parent, const MessageRequest& request) = 0;
    // The chosen path, or nothing when cancelled.
    virtual std::optional<QString> openFile(QWidget* parent, const FileDialogRequest& request) = 0;
    virtual std::optional<QString> saveFile(QWidget* parent, const FileDialogRequest& request) = 0;
};

// The sink in force: the real Qt dialogs unless a test installed another. Passing nullptr restores
// the real dialogs. The sink is not owned.
DialogSink& dialogs();
void setDialogSink(DialogSink* sink);

// The application's title, used as the caption of ShowMessage and of the exception display.
QString applicationTitle();

// ShowMessage: OK box captioned with the application title.
void ShowMessage(const QString& text, QWidget* parent = nullptr);
// A Yes/No confirmation with the question icon.
bool Confirm(const QString& text, const QString& caption, QWidget* parent = nullptr);
// MessageBox with an OK button, caption and icon of the caller's choice.
void MessageBox(const QString& text, const QString& caption, MessageIcon icon, QWidget* parent = nullptr);

// The application object's display of an exception that left an event handler: the message in an
// OK box with the stop icon and the application title.
void showException(const std::exception& error, QWidget* parent = nullptr);
void showUnknownException(QWidget* parent = nullptr);

// Runs an event handler's work; whatever it throws is shown and goes no further, so nothing throws
// through the Qt event loop. Returns false when the work ended with an exception.
template <class Work> bool guarded(QWidget* parent, Work&& work) {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const std::exception& error) {
        showException(error, parent);
    } catch (...) {
        showUnknownException(parent);
    }
    return false;
}

// "GeoSet|*.gst|All files|*.*" -> "GeoSet (*.gst);;All files (*.*)".
QString qtFilter(const QString& classLibraryFilter);

} // namespace platform::vcl

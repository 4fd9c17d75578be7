#include "platform/vcl/Dialogs.h"

#include "testing/TempDir.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

using platform::vcl::dialogs;
using platform::vcl::FileDialogRequest;

// Runs `act` on the modal window once it is shown (the real dialogs run their own event loop),
// however long the window takes to come; looks no more once out of scope, so that a window that
// never came leaves nothing behind to answer a later one.
class WhenModalShown {
public:
    explicit WhenModalShown(std::function<void(QWidget*)> act) {
        QObject::connect(&m_poll, &QTimer::timeout, [this, act = std::move(act)] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                m_poll.stop();
                act(modal);
            }
        });
        m_poll.start(10);
    }
    WhenModalShown(const WhenModalShown&) = delete;
    WhenModalShown& operator=(const WhenModalShown&) = delete;

private:
    QTimer m_poll;
};

TEST(QuestionBox, EndsOnlyWithItsButtons) {
    platform::vcl::setDialogSink(nullptr);
    for (const bool yes : {true, false}) {
        bool stayedOpen = false;
        bool closeButton = true;
        const WhenModalShown answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            closeButton = box->windowFlags().testFlag(Qt::WindowCloseButtonHint);
            QTest::keyClick(box, Qt::Key_Escape);
            box->close();
            QApplication::processEvents();
            stayedOpen = box->isVisible();
            box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
        });
        EXPECT_EQ(platform::vcl::Confirm("Сохранить?", "Confirm"), yes);
        EXPECT_TRUE(stayedOpen) << "Escape or closing ended the question";
        EXPECT_FALSE(closeButton);
    }
}

TEST(OpenDialog, OffersTheFilterAndAddsTheDefaultExtension) {
    platform::vcl::setDialogSink(nullptr);
    testing_support::TempDir dir;
    FileDialogRequest request;
    request.filter = "inf-файл|*.inf";
    request.defaultExt = "inf";
    request.mustExist = false;
    request.initialDir = QString::fromStdString(dir.path().string());
    QStringList filters;
    QString suffix;
    const WhenModalShown answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        suffix = dialog->defaultSuffix();
        dialog->selectFile("map");               // typed without an extension
        static_cast<QDialog*>(dialog)->accept(); // the file dialog's own accept, as its Open button
    });
    const std::optional<QString> chosen = dialogs().openFile(nullptr, request);
    EXPECT_EQ(filters, QStringList{"inf-файл (*.inf)"});
    EXPECT_EQ(suffix, "inf");
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, QString::fromStdString((dir / "map.inf").string()));
}

} // namespace

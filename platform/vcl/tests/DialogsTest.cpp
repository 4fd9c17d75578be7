#include "platform/vcl/Dialogs.h"

#include "testing/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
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

// Runs `act` on the modal window once it is shown (the real dialogs run their own event loop).
void whenModalShown(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    auto* waited = new QElapsedTimer;
    waited->start();
    QObject::connect(timer, &QTimer::timeout, [timer, waited, act] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr && waited->elapsed() < 5000) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        delete waited;
        if (modal != nullptr) {
            act(modal);
        }
    });
    timer->start(10);
}

TEST(QuestionBox, EndsOnlyWithItsButtons) {
    platform::vcl::setDialogSink(nullptr);
    for (const bool yes : {true, false}) {
        bool stayedOpen = false;
        bool closeButton = true;
        whenModalShown([&](QWidget* modal) {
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
    whenModalShown([&](QWidget* modal) {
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

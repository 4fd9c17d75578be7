#pragma once

#include "platform/vcl/Dialogs.h"

#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace testing_support {

// Installed as the dialog sink for a test's lifetime: records every message box and answers
// confirmations and file dialogs from queues the test fills (Yes / cancel when a queue is empty).
class DialogRecorder : public platform::vcl::DialogSink {
public:
    DialogRecorder();
    ~DialogRecorder() override;
    DialogRecorder(const DialogRecorder&) = delete;
    DialogRecorder& operator=(const DialogRecorder&) = delete;

    struct Shown {
        enum class Kind { Message, Confirm, Open, Save } kind;
        platform::vcl::MessageRequest message;
        platform::vcl::FileDialogRequest file;
    };

    std::vector<Shown> shown;
    std::deque<bool> confirmAnswers;
    // Called while a confirmation is open, before it is answered: the test looks at the window
    // as the operator sees it during the question.
    std::function<void(const platform::vcl::MessageRequest&)> onConfirm;
    std::deque<std::optional<QString>> openAnswers;
    std::deque<std::optional<QString>> saveAnswers;

    // Texts of the message boxes shown so far, in order.
    std::vector<QString> messages() const;
    void clear() { shown.clear(); }

    void message(QWidget* parent, const platform::vcl::MessageRequest& request) override;
    bool confirm(QWidget* parent, const platform::vcl::MessageRequest& request) override;
    std::optional<QString> openFile(QWidget* parent,
                                    const platform::vcl::FileDialogRequest& request) override;
    std::optional<QString> saveFile(QWidget* parent,
                                    const platform::vcl::FileDialogRequest& request) override;
};

} // namespace testing_support

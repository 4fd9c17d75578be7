/*
 * Stands in for the real dialog layer during a test: every message box, confirmation and file
 * dialog is appended to `shown`, and answers come from queues the test fills beforehand. The
 * constructor installs the recorder as the global dialog sink and the destructor removes it, so
 * exactly one recorder should live at a time.
 */
#include "testing/DialogRecorder.h"

namespace testing_support {
namespace {

// Whatever the test queued first, or a cancel when nothing is queued.
std::optional<QString> takeAnswer(std::deque<std::optional<QString>>& answers) {
    // An empty queue and a queued nullopt both mean the operator cancelled.
    if (answers.empty()) {
        return std::nullopt;
    }
    const bool chosen = answers.front().has_value();
    const QString path = chosen ? *answers.front() : QString();
    answers.pop_front();
    if (!chosen) {
        return std::nullopt;
    }
    return path;
}

} // namespace

using platform::vcl::FileDialogRequest;
using platform::vcl::MessageRequest;

DialogRecorder::DialogRecorder() {
    platform::vcl::setDialogSink(this);
}

DialogRecorder::~DialogRecorder() {
    platform::vcl::setDialogSink(nullptr);
}

// File dialogs carry no text, so only Message and Confirm entries contribute.
std::vector<QString> DialogRecorder::messages() const {
    std::vector<QString> texts;
    for (const Shown& s : shown) {
        if (s.kind == Shown::Kind::Message || s.kind == Shown::Kind::Confirm) {
            texts.push_back(s.message.text);
        }
    }
    return texts;
}

void DialogRecorder::message(QWidget*, const MessageRequest& request) {
    shown.push_back({Shown::Kind::Message, request, {}});
}

bool DialogRecorder::confirm(QWidget*, const MessageRequest& request) {
    shown.push_back({Shown::Kind::Confirm, request, {}});
    // Runs before the answer is taken, so the callback sees the state while the question is still
    // open.
    if (onConfirm) {
        onConfirm(request);
    }
    // With nothing queued every confirmation is answered yes.
    if (confirmAnswers.empty()) {
        return true;
    }
    const bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
}

std::optional<QString> DialogRecorder::openFile(QWidget*, const FileDialogRequest& request) {
    shown.push_back({Shown::Kind::Open, {}, request});
    return takeAnswer(openAnswers);
}

std::optional<QString> DialogRecorder::saveFile(QWidget*, const FileDialogRequest& request) {
    shown.push_back({Shown::Kind::Save, {}, request});
    return takeAnswer(saveAnswers);
}

} // namespace testing_support

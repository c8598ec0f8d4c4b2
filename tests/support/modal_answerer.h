#pragma once

#include <QInputDialog>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>

// A value as boxes, prompt labels and list cells draw it: whole up to 300 characters, else its first 300 (299
// when the 300th would split a character in two) and "…".
inline QString as_drawn(const QString& value) {
    if (value.size() <= 300) {
        return value;
    }
    return value.left(value.at(299).isHighSurrogate() ? 299 : 300) + QChar(0x2026);
}

// Answers the program's real modal boxes and prompts as a person would. Each expected box or prompt
// is queued with its exact title and text; when a modal window appears, the next expectation is
// checked against it and answered. A box nobody expected, or one that differs from what was
// expected, is recorded as a failure and dismissed, so the test goes on and then fails.
// Keep one alive at a time: two would race each other for the same box.
class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    ModalAnswerer();

    // A message box; `button` is the one to press.
    void expect_box(const QString& title, const QString& text,
                    QMessageBox::StandardButton button = QMessageBox::Ok,
                    std::function<void()> while_open = {});
    // A text prompt; `answer` is typed over the initial value, or nothing to cancel.
    void expect_prompt(const QString& title, const QString& label, const QString& initial,
                       std::optional<QString> answer, std::function<void()> while_open = {});

    // Every expectation met and nothing unexpected seen.
    bool ok() const { return failures_.isEmpty() && pending_.empty(); }
    QString report() const;

private:
    struct Expected {
        bool prompt = false;
        QString title;
        QString text;
        QString initial;
        QMessageBox::StandardButton button = QMessageBox::Ok;
        std::optional<QString> answer;
        std::function<void()> while_open;
    };
    void poll();
    void check_prompt(const QInputDialog& prompt, const QString& initial);

    QTimer timer_;
    std::deque<Expected> pending_;
    QStringList failures_;
};

// Fails the test, with the answerer's account of what came instead, unless every box and prompt it
// expected appeared as expected and was answered.
#define VERIFY_ANSWERED(answerer) QVERIFY2((answerer).ok(), qPrintable((answerer).report()))

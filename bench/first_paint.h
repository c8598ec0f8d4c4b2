#pragma once

// Start-up probe shared by the start-up programs: an application object that watches every event it
// delivers. The first time a top-level window receives a paint event, it waits for the outermost
// delivery to return (the expose or update request that painted the window: by then every control
// is painted and the frame has been handed to the platform's backing store), writes the monotonic
// clock at that moment and the window's title to standard output, and quits.
//
// The launcher reads the same clock before it starts the process, so the difference is the time from
// process start to first paint, measured the same way for every program that uses this probe.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

class FirstPaintApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        if (!reported_ && event->type() == QEvent::Paint && receiver->isWidgetType() &&
            static_cast<QWidget*>(receiver)->isWindow()) {
            painted_ = static_cast<QWidget*>(receiver);
        }
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        if (depth_ == 0 && painted_ && !reported_) {
            report();
        }
        return result;
    }

private:
    void report() {
        reported_ = true;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
        std::printf("first-paint %lld %s\n", ns, painted_->windowTitle().toUtf8().constData());
        std::fflush(stdout);
        QTimer::singleShot(0, this, &QCoreApplication::quit);
    }

    int depth_ = 0;
    bool reported_ = false;
    QWidget* painted_ = nullptr;
};

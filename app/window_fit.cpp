#include "app/window_fit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "app/wayland_bounds.h"

namespace {

// What a window manager's title bar and border usually take, for the size asked before the frame is
// known; under X11 the true frame replaces it as soon as it is.
constexpr int kLikelyFrameHeight = 30;
// On Wayland nothing corrects the first size, and neither the frame a compositor draws (KDE's Breeze
// takes 37 px) nor the one Qt draws itself (36 px) is known before the window is shown: room for the
// larger frames people run.
constexpr int kWaylandFrameAllowance = 40;
// How long after it is shown an X11 window may still be framed. A window manager that frames
// nothing by then leaves the first size as it stands: nothing is resized when the wait ends.
constexpr int kFramingWindowMs = 3000;

// Corrects an X11 window's height once, when the window manager has framed it, unless the window
// manager has already given it a size of its own.
class Fit : public QObject {
public:
    Fit(QWidget* window, QSize asked, int height)
        : QObject(window), window_(window), asked_(asked), height_(height) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (watched == window_ && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)) {
            if (type == QEvent::Show && !waiting_) {
                waiting_ = true;
                QTimer::singleShot(kFramingWindowMs, this, [this] { stop(); });
            }
            const QWindow* handle = window_->windowHandle();
            if (waiting_ && handle && handle->frameMargins() != QMargins()) {
                stop();
                if (window_->size() == asked_) {
                    correct(handle->frameMargins());
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void stop() {
        window_->removeEventFilter(this);
        deleteLater();  // from now on the window is the person's to move and resize
    }

    void correct(const QMargins& frame) {
        const QRect area = window_->screen()->availableGeometry();
        const int height = std::min(height_, area.height() - frame.top() - frame.bottom());
        if (window_->height() != height) {
            window_->resize(window_->width(), height);
        }
        if (height < height_) {
            // At the top of the available area, where the whole height fits, whatever place the window
            // manager chose for the first size; across, where it stands, unless that leaves the screen.
            const QRect outer = window_->frameGeometry();
            const int right_most = std::max(area.left(), area.right() + 1 - outer.width());
            window_->move(std::clamp(outer.left(), area.left(), right_most), area.top());
        }
    }

    QWidget* window_;
    QSize asked_;  // the size asked before the first show; another one is the window manager's
    int height_;
    bool waiting_ = false;
};

// The height there is room for before the window is shown. Qt's Wayland screen is the whole output,
// panels and all: the compositor's bounds (its work area, frame included) say more where it sends them.
int room_before_showing(const QWidget* window, bool wayland, int height) {
    const QScreen* screen = window->screen();
    if (!wayland) {
        return screen ? screen->availableGeometry().height() - kLikelyFrameHeight : height;
    }
    const QSize bounds = wayland_window_bounds();
    if (!bounds.isEmpty()) {
        return bounds.height() - kWaylandFrameAllowance;
    }
    return screen ? screen->availableGeometry().height() - kWaylandFrameAllowance : height;
}

}  // namespace

void fit_on_screen(QWidget* window, int width, int height) {
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    const QSize asked(width, std::max(std::min(height, room_before_showing(window, wayland, height)), 1));
    window->resize(asked);
    // The compositor sizes a Wayland window as it sees fit: a later resize of our own would only fight it.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        new Fit(window, asked, height);
    }
}

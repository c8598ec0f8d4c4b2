#include "app/window_fit.h"

#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// What a window manager's title bar and border usually take, for the size asked before the frame is
// known; the true frame replaces it as soon as it is.
constexpr int kLikelyFrameHeight = 30;
// How long after it is shown the window may still be framed: a window manager that frames nothing
// leaves the frame at zero, and then the first size stands.
constexpr int kFramingWindowMs = 3000;

// Corrects the window once the window manager has framed it, or once it is clear that nothing will.
class Fit : public QObject {
public:
    Fit(QWidget* window, int height) : QObject(window), window_(window), height_(height) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (watched == window_ && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)) {
            if (type == QEvent::Show && !waiting_) {
                waiting_ = true;
                QTimer::singleShot(kFramingWindowMs, this, [this] { finish(); });
            }
            const QWindow* handle = window_->windowHandle();
            if (waiting_ && handle && handle->frameMargins() != QMargins()) {
                finish();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void finish() {
        window_->removeEventFilter(this);
        deleteLater();  // from now on the window is the person's to move and resize
        const QWindow* handle = window_->windowHandle();
        const QMargins frame = handle ? handle->frameMargins() : QMargins();
        const QRect area = window_->screen()->availableGeometry();
        const int height = std::min(height_, area.height() - frame.top() - frame.bottom());
        if (window_->height() != height) {
            window_->resize(window_->width(), height);
        }
        if (height < height_) {
            // At the top of the available area, where the whole height fits, whatever place the window
            // manager chose for the first size; across, where it stands, unless that leaves the screen.
            const QRect outer = window_->frameGeometry();
            const int width = outer.width();
            const int right_most = std::max(area.left(), area.right() + 1 - width);
            window_->move(std::clamp(outer.left(), area.left(), right_most), area.top());
        }
    }

    QWidget* window_;
    int height_;
    bool waiting_ = false;
};

}  // namespace

void fit_on_screen(QWidget* window, int width, int height) {
    const QScreen* screen = window->screen();
    const int room = screen ? screen->availableGeometry().height() - kLikelyFrameHeight : height;
    if (room >= height) {
        window->resize(width, height);  // as it always opened: the frame is checked once it is known
    } else {
        window->resize(width, std::max(room, 1));
    }
    new Fit(window, height);
}

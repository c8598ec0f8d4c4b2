#include "app/screen_area.h"

#include <QApplication>
#include <QFocusEvent>
#include <QVBoxLayout>

ScreenArea::ScreenArea(QWidget* window) : QScrollArea(window) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);     // the screen fills the area whenever it fits
    setFocusPolicy(Qt::NoFocus);  // no Tab stop of its own
    auto* screen = new QWidget;
    layout_ = new QVBoxLayout(screen);
    layout_->setContentsMargins(0, 0, 0, 0);
    setWidget(screen);
    // Tab can move the focus into the screen from the About button, outside it: watch every focus
    // change, not only those the area's own Tab handling makes.
    qApp->installEventFilter(this);
}

bool ScreenArea::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        auto* control = qobject_cast<QWidget*>(watched);
        // A click lands on what is in view already; scrolling then would move it from under the mouse.
        if (control && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) &&
            screen()->isAncestorOf(control)) {
            ensureWidgetVisible(control, 0, 10);
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

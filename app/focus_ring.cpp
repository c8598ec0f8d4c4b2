#include "app/focus_ring.h"

#include <QEvent>
#include <QFocusFrame>
#include <QPointer>
#include <QWidget>

namespace {

// Puts a focus frame on the control while it has the focus and takes it off again. The frame is a
// sibling of the control (QFocusFrame places itself so), so it goes with the control explicitly.
class FocusRing : public QObject {
public:
    explicit FocusRing(QWidget* control) : QObject(control), control_(control) {
        control->installEventFilter(this);
    }
    ~FocusRing() override {
        if (frame_) {
            frame_->setWidget(nullptr);
            delete frame_.data();
        }
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == control_) {
            switch (event->type()) {
                case QEvent::FocusIn:
                    if (!frame_) {
                        frame_ = new QFocusFrame(control_);
                    }
                    frame_->setWidget(control_);
                    break;
                case QEvent::FocusOut:
                case QEvent::Hide:
                    if (frame_) {
                        frame_->setWidget(nullptr);
                    }
                    break;
                default:
                    break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* control_;
    QPointer<QFocusFrame> frame_;
};

}  // namespace

void show_focus_ring(QWidget* control) {
    new FocusRing(control);
}

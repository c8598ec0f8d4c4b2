#include "app/window_role.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace {

QAccessibleInterface* plain_window_as_frame(const QString& class_name, QObject* object) {
    if (class_name != QLatin1String("QWidget") || !object || !object->isWidgetType()) {
        return nullptr;
    }
    auto* widget = static_cast<QWidget*>(object);
    // Its name is then the window title, as Qt gives every window.
    return widget->isWindow() ? new QAccessibleWidget(widget, QAccessible::Window) : nullptr;
}

}  // namespace

void report_windows_as_frames() {
    QAccessible::installFactory(plain_window_as_frame);  // installed once, however often called
}

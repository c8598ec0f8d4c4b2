#include "support/screen_checks.h"

#include <QFocusFrame>
#include <QScrollArea>
#include <QStringList>

namespace {

// Where a control stands in the main window, wherever its parent is.
QRect in_window(PasswordManager& pm, const QWidget* control) {
    return {control->mapTo(pm.master, QPoint(0, 0)), control->size()};
}

}  // namespace

QString check_stacking(PasswordManager& pm, const std::vector<Placed>& controls) {
    QStringList problems;
    const QWidget* about = pm.about_button;
    int previous_bottom = about->geometry().bottom() + 1 + 10;  // the About row's 10 px below
    int previous_space = 0;
    const int window_centre = pm.master->width();  // twice the centre, to stay in whole pixels
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const auto& [control, space] = controls[i];
        if (!control || !control->isVisible()) {
            problems << QString("control %1 is not on show").arg(i);
            continue;
        }
        const QRect g = in_window(pm, control);
        const int gap = g.top() - previous_bottom;
        if (gap != previous_space + space) {
            problems << QString("control %1 (%2): %3 px above it, expected %4")
                            .arg(i)
                            .arg(control->metaObject()->className())
                            .arg(gap)
                            .arg(previous_space + space);
        }
        const int centre = g.left() + g.right() + 1;
        if (std::abs(centre - window_centre) > 1) {
            problems << QString("control %1 is not centred: x %2..%3 in a window %4 wide")
                            .arg(i)
                            .arg(g.left())
                            .arg(g.right())
                            .arg(pm.master->width());
        }
        previous_bottom = g.bottom() + 1;
        previous_space = space;
    }
    return problems.join("; ");
}

QList<QWidget*> visible_controls(PasswordManager& pm) {
    // The screen's own area below the About button, and the window itself for anything stray.
    auto* area = pm.master->findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    QList<QWidget*> candidates = pm.master->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    if (area && area->widget()) {
        candidates += area->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    }
    QList<QWidget*> out;
    for (QWidget* w : candidates) {
        // A focus ring is drawn around the focused control and is no control of its own.
        if (w != pm.about_button && w != area && w->isVisible() && !w->isWindow() &&
            !qobject_cast<QFocusFrame*>(w)) {
            out << w;
        }
    }
    return out;
}

std::vector<std::pair<const char*, QWidget*>> live_controls(PasswordManager& pm) {
    std::vector<std::pair<const char*, QWidget*>> all = {
        {"logo_label", pm.logo_label},
        {"username_label", pm.username_label},
        {"username_entry", pm.username_entry},
        {"show_password_checkbox", pm.show_password_checkbox},
        {"master_password_label", pm.master_password_label},
        {"master_password_entry", pm.master_password_entry},
        {"close_button", pm.close_button},
        {"create_profile_button", pm.create_profile_button},
        {"login_button", pm.login_button},
        {"save_profile_button", pm.save_profile_button},
        {"current_profile_button", pm.current_profile_button},
        {"logout_button", pm.logout_button},
        {"service_label", pm.service_label},
        {"service_entry", pm.service_entry},
        {"password_label", pm.password_label},
        {"password_entry", pm.password_entry},
        {"save_button", pm.save_button},
        {"modify_button", pm.modify_button},
        {"delete_button", pm.delete_button},
        {"copy_username_button", pm.copy_username_button},
        {"copy_password_button", pm.copy_password_button},
        {"suggest_button", pm.suggest_button},
        {"tree", pm.tree},
    };
    std::erase_if(all, [](const auto& p) { return p.second == nullptr; });
    return all;
}

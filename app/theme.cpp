#include "app/theme.h"

#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include "app/box_icons.h"

namespace {

class TessarineStyle : public QProxyStyle {
public:
    TessarineStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_LineEdit_PasswordCharacter) {
            return '*';
        }
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

    QIcon standardIcon(StandardPixmap kind, const QStyleOption* option,
                       const QWidget* widget) const override {
        const QIcon drawn = box_icon(kind);
        return drawn.isNull() ? QProxyStyle::standardIcon(kind, option, widget) : drawn;
    }

    // Fusion outlines a classic text field at 2:1 against the window; ours stands out at 4:1.
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameLineEdit && !(option->state & State_HasFocus)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(QColor(kFieldOutline));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    // The focus ring of show_focus_ring(), in the colour of the modern buttons' focus ring: the frame
    // masks itself to a ring of PM_FocusFrameHMargin/VMargin (2 pixels) around the control.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_FocusFrame) {
            painter->fillRect(option->rect, QColor(kFocusRing));
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    // Fusion's scroll bar thumb is near white on a light grey track; ours is the field outline's grey,
    // at 4:1 on the track, and darker under the mouse or while dragged.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar || !(bar->subControls & SC_ScrollBarSlider)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        QStyleOptionSlider rest = *bar;
        rest.subControls &= ~SC_ScrollBarSlider;
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
        const QRect thumb = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
        if (thumb.isEmpty()) {
            return;
        }
        const bool active =
            (bar->activeSubControls & SC_ScrollBarSlider) && (bar->state & (State_MouseOver | State_Sunken));
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(active ? kThumbActive : kFieldOutline));
        painter->drawRoundedRect(QRectF(thumb).adjusted(2, 2, -2, -2), 3, 3);
        painter->restore();
    }

    static constexpr char kFieldOutline[] = "#6b7280";
    static constexpr char kThumbActive[] = "#374151";
    static constexpr char kFocusRing[] = "#111827";
};

// Fusion's own light colours, whatever palette the desktop's theme offers (a KDE colour scheme, qt6ct):
// the window's own colours (the labels' text, the fields, their outlines, the focus ring) are fixed
// ones, chosen against this window colour, and a dark scheme beneath them leaves the labels dark on
// dark.
// Every role is set, so that no later change of the desktop's scheme shows through either. Selected
// rows and selected text are on the accent colour: white on it reads at 5:1, where Fusion's lighter
// blue gives 3.7:1.
void use_fixed_palette() {
    QPalette palette = QApplication::style()->standardPalette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            if (r != QPalette::NoRole) {
                palette.setBrush(group, r, palette.brush(group, r));
            }
        }
    }
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, QColor(kColourAccent));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    QApplication::setPalette(palette);
}

// Modern controls: flat, rounded, an accent fill with hover and pressed shades. White text reads at
// 4.5:1 or more on every fill; the focus ring and the field outlines stand out at 3:1 or more against
// the window and what they surround. The named colours are those of theme.h.
constexpr char kModernStyle[] = R"(
ModernButton {
    background-color: #2563eb; color: white; border: none; border-radius: 8px;
    padding: 7px 22px; font-weight: 600; min-width: 120px;
}
ModernButton:hover { background-color: #1d4ed8; }
ModernButton:pressed { background-color: #1e3a8a; }
ModernButton:focus { outline: none; border: 2px solid #111827; }
ModernButton[fill="green"] { background-color: #12873d; }
ModernButton[fill="green"]:hover { background-color: #166534; }
ModernButton[fill="green"]:pressed { background-color: #14532d; }
ModernButton[fill="red"] { background-color: #dc2626; }
ModernButton[fill="red"]:hover { background-color: #b91c1c; }
ModernButton[fill="red"]:pressed { background-color: #991b1b; }
ModernButton[fill="orange"] { background-color: #ca4c0a; }
ModernButton[fill="orange"]:hover { background-color: #9a3412; }
ModernButton[fill="orange"]:pressed { background-color: #7c2d12; }
ModernLabel { color: #1f2937; font-weight: 600; }
ModernEntry {
    background: white; color: #111827; border: 1px solid #6b7280; border-radius: 8px;
    padding: 5px 10px; min-width: 220px; selection-background-color: #2563eb;
    lineedit-password-character: 42;
}
ModernEntry:hover { border-color: #4b5563; }
ModernEntry:focus { border: 2px solid #2563eb; padding: 4px 9px; }
)";

}  // namespace

void apply_theme(QApplication& app) {
    QApplication::setStyle(new TessarineStyle);
    use_fixed_palette();
    app.setStyleSheet(kModernStyle);
}

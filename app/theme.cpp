#include "app/theme.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>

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
};

// Modern controls: flat, rounded, an accent fill with hover and pressed shades.
constexpr char kModernStyle[] = R"(
ModernButton {
    background-color: #2563eb; color: white; border: none; border-radius: 8px;
    padding: 7px 22px; font-weight: 600; min-width: 120px;
}
ModernButton:hover { background-color: #1d4ed8; }
ModernButton:pressed { background-color: #1e3a8a; }
ModernButton:focus { outline: none; border: 2px solid #93c5fd; }
ModernButton[fill="green"] { background-color: #16a34a; }
ModernButton[fill="green"]:hover { background-color: #15803d; }
ModernButton[fill="green"]:pressed { background-color: #166534; }
ModernButton[fill="red"] { background-color: #dc2626; }
ModernButton[fill="red"]:hover { background-color: #b91c1c; }
ModernButton[fill="red"]:pressed { background-color: #991b1b; }
ModernButton[fill="orange"] { background-color: #ea580c; }
ModernButton[fill="orange"]:hover { background-color: #c2410c; }
ModernButton[fill="orange"]:pressed { background-color: #9a3412; }
ModernLabel { color: #1f2937; font-weight: 600; }
ModernEntry {
    background: white; color: #111827; border: 1px solid #cbd5e1; border-radius: 8px;
    padding: 5px 10px; min-width: 220px; selection-background-color: #2563eb;
    lineedit-password-character: 42;
}
ModernEntry:hover { border-color: #94a3b8; }
ModernEntry:focus { border: 2px solid #2563eb; padding: 4px 9px; }
)";

}  // namespace

void apply_theme(QApplication& app) {
    QApplication::setStyle(new TessarineStyle);
    app.setStyleSheet(kModernStyle);
}

#pragma once

// The two widget sets the screens are built from. Modern controls are styled by the application
// theme (rounded, flat, accent colours); classic controls are Qt's plain Fusion widgets. Each control
// is its own type, so the set and kind of any control can be told from its class name.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <functional>
#include <limits>
#include <memory>

// Text fields take texts of any length: Qt's default limit of 32,767 characters would silently cut a
// long stored value when it is shown, and then when it is copied or saved again.
constexpr int kNoLengthLimit = std::numeric_limits<int>::max();

// An integer variable a classic check box is bound to: 1 while ticked, 0 otherwise.
struct IntVar {
    int value = 0;
};

class ModernButton : public QPushButton {
    Q_OBJECT
public:
    // fill: "green", "red", "orange", or empty for the theme's accent colour.
    ModernButton(const QString& text, const QString& fill, QWidget* parent);
    QString fill() const { return property("fill").toString(); }
};

class ModernLabel : public QLabel {
    Q_OBJECT
public:
    ModernLabel(const QString& text, QWidget* parent);
};

class ModernEntry : public QLineEdit {
    Q_OBJECT
public:
    ModernEntry(bool masked, QWidget* parent);
};

class ClassicLabel : public QLabel {
    Q_OBJECT
public:
    ClassicLabel(const QPixmap& image, QWidget* parent);
    ClassicLabel(const QString& text, QWidget* parent);
};

class ClassicEntry : public QLineEdit {
    Q_OBJECT
public:
    ClassicEntry(bool masked, QWidget* parent);
};

class ClassicButton : public QPushButton {
    Q_OBJECT
public:
    ClassicButton(const QString& text, QWidget* parent);
};

class ClassicCheckBox : public QCheckBox {
    Q_OBJECT
public:
    // Each click first sets var to 1 or 0, then runs on_toggle.
    ClassicCheckBox(const QString& text, std::shared_ptr<IntVar> var, std::function<void()> on_toggle,
                    QWidget* parent);
    const std::shared_ptr<IntVar>& variable() const { return var_; }

private:
    std::shared_ptr<IntVar> var_;
};

// Shows a field's text in clear or masks each character.
void set_masked(QLineEdit* entry, bool masked);

// Ties a field to the label above it, so that a screen reader announces the field by the label's text.
void label_field(QLabel* label, QLineEdit* entry);

#pragma once

#include <QScrollArea>

class QVBoxLayout;

// The area below the About button that holds the screen on show. When the window is shorter or
// narrower than the screen (a laptop screen), the screen scrolls as a whole, by wheel or scroll bar,
// and a control reached with Tab is scrolled into view. At the default window size it needs no scroll
// bar, and every control stands where it would stand in the window itself.
class ScreenArea : public QScrollArea {
    Q_OBJECT
public:
    explicit ScreenArea(QWidget* window);

    QWidget* screen() const { return widget(); }            // the parent of the screen's controls
    QVBoxLayout* screen_layout() const { return layout_; }  // where the screen's controls stack

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QVBoxLayout* layout_;
};

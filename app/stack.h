#pragma once

#include <QHash>
#include <QPointer>
#include <QVBoxLayout>

class QSpacerItem;

// Stacks controls one below the other, each horizontally centred with a given space above and below
// it (the spaces of two neighbours add up). Removing a control removes its space with it, so the
// next screen stands directly below whatever is above the stack.
class Stack {
public:
    explicit Stack(QVBoxLayout* layout);

    void place(QWidget* control, int space);
    // Takes the control off screen at once and deletes it once the event loop gets to it (it may be
    // the very widget whose signal is being handled). A control that is already gone is skipped.
    void remove(QWidget* control);

private:
    struct Spaces {
        QSpacerItem* above;
        QSpacerItem* below;
    };
    void drop_spaces(QObject* control);

    QPointer<QVBoxLayout> layout_;  // goes with its window, spacer items included
    QObject guard_;                 // ends the destroyed() connections when the stack goes
    QHash<QObject*, Spaces> spaces_;
};

#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QVBoxLayout>

class QSpacerItem;

// Stacks controls one below the other, each horizontally centred with a given space above and below
// it (the spaces of two neighbours add up; where room is short, each gives way down to half).
// Removing a control removes its space with it, so the next screen stands directly below whatever is
// above the stack.
class Stack {
public:
    explicit Stack(QVBoxLayout* layout);

    void place(QWidget* control, int space);
    // Takes the control off screen and out of the stack at once; the keyboard focus, if it held it,
    // goes to the window. A control that is already gone is skipped. The control itself is deleted by
    // delete_removed(): it may be the very widget whose key or click handler is still running further up the
    // call stack.
    void remove(QWidget* control);
    void delete_removed();

private:
    struct Spaces {
        QSpacerItem* above;
        QSpacerItem* below;
    };
    void drop_spaces(QObject* control);

    QPointer<QVBoxLayout> layout_;  // goes with its window, spacer items included
    QObject guard_;                 // ends the destroyed() connections when the stack goes
    QHash<QObject*, Spaces> spaces_;
    QList<QPointer<QWidget>> removed_;
};

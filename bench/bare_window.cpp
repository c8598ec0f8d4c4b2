// The least a Qt 6 widget program does to show a window: an application object and one empty window
// of the main window's size, with the same first-paint probe as the start-up probe of the program.

#include <QWidget>

#include "first_paint.h"

int main(int argc, char** argv) {
    FirstPaintApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Bare window");
    window.resize(600, 1000);
    window.show();
    return QApplication::exec();
}

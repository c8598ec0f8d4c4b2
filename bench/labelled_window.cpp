// The bare window with one line of text: the least a window pays once it shows any text, since the
// first text makes Qt load its font database. A second reference for the program's start-up.

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "first_paint.h"

int main(int argc, char** argv) {
    FirstPaintApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Labelled window");
    window.resize(600, 1000);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Username:"));
    window.show();
    return QApplication::exec();
}

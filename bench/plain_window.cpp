// The start-up reference: a plain Qt window with the login screen's controls (the About button, the
// two labels and fields, the check box and the three buttons) in Qt's default look: no style sheet, no
// logo, no vault. It reports its first paint with the same probe as the program's start-up.

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "first_paint.h"

int main(int argc, char** argv) {
    FirstPaintApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("Plain window");
    window.resize(600, 1000);
    auto* layout = new QVBoxLayout(&window);
    auto* top_row = new QHBoxLayout;
    top_row->addStretch(1);
    top_row->addWidget(new QPushButton("About"));
    layout->addLayout(top_row);
    layout->addWidget(new QLabel("Username:"), 0, Qt::AlignHCenter);
    layout->addWidget(new QLineEdit, 0, Qt::AlignHCenter);
    layout->addWidget(new QLabel("Master Password:"), 0, Qt::AlignHCenter);
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(password, 0, Qt::AlignHCenter);
    layout->addWidget(new QCheckBox("Show Password"), 0, Qt::AlignHCenter);
    for (const char* text : {"Login", "Save New Profile", "Close"}) {
        layout->addWidget(new QPushButton(text), 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
    window.show();
    return QApplication::exec();
}

#pragma once

// The main function of a test that shows the program's widgets: a QApplication themed as the
// program themes its own, then every test function of TestClass.

#include <QApplication>
#include <QTest>

#include "app/theme.h"

#define TESSARINE_TEST_MAIN(TestClass)          \
    int main(int argc, char** argv) {           \
        QApplication app(argc, argv);           \
        apply_theme(app);                       \
        TestClass test;                         \
        return QTest::qExec(&test, argc, argv); \
    }

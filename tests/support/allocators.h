#pragma once

// The allocators the programs are tried on, as a test's data rows (column "preload": what to put
// into LD_PRELOAD, empty for glibc's own): glibc's, its debugging one (which reads MALLOC_CHECK_),
// and Debian's jemalloc and tcmalloc. The paths come from the build (tests/CMakeLists.txt).

#include <QString>
#include <QTest>

inline void add_allocator_rows() {
    QTest::addColumn<QString>("preload");
    QTest::newRow("glibc") << QString();
    QTest::newRow("glibc checking") << QString(TESSARINE_MALLOC_DEBUG);
    QTest::newRow("jemalloc") << QString(TESSARINE_JEMALLOC);
    QTest::newRow("tcmalloc") << QString(TESSARINE_TCMALLOC);
}

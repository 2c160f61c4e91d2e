#pragma once
// Where the tests' fixture files are: tests/data of the source tree, named when the test is built,
// so a test program finds them however it is started (ctest or build/bin/test_x).

#include <QString>

// Relative is a path below tests/data, e.g. "brand/example-brand.txt".
inline QString TestDataPath(const QString& Relative) { return QStringLiteral(VANTOREL_TEST_DATA "/") + Relative; }

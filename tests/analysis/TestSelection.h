#pragma once
// Several test classes share one program: a class runs when the command line names none of the
// test functions or names one of its own.

#include <QMetaObject>
#include <QObject>
#include <QTest>

inline int RunIfSelected(QObject& Tests, int Argc, char** Argv)
{
    bool named = false;
    bool ours = false;
    for (int i = 1; i < Argc; ++i) {
        const QByteArray argument = Argv[i];
        if (argument.startsWith('-')) {
            // Options with a value: skip it.
            if (argument == "-o" || argument == "-maxwarnings" || argument == "-eventdelay" ||
                argument == "-keydelay" || argument == "-mousedelay" || argument == "-seed" || argument == "-platform")
                ++i;
            continue;
        }
        named = true;
        const QByteArray function = argument.split(':').first();
        if (Tests.metaObject()->indexOfMethod(function + "()") >= 0) ours = true;
    }
    return !named || ours ? QTest::qExec(&Tests, Argc, Argv) : 0;
}

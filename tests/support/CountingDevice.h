#pragma once
// A device that counts what is written to it and keeps none of it: a body sink whose own memory
// never grows, for tests and benchmarks of large or endless answers.

#include <QIODevice>

class TCountingDevice : public QIODevice {
public:
    TCountingDevice() { open(QIODevice::WriteOnly); }
    qint64 Written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 Size) override
    {
        Written += Size;
        return Size;
    }
};

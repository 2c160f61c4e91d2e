#pragma once
// Small file helpers shared by the test programs.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The whole content of a file; a file that cannot be read gives a marker that no expected content
// equals, so a missing file never passes for an empty one.
inline QByteArray ReadBytes(const QString& Path)
{
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArrayLiteral("<unreadable>");
    return file.readAll();
}

// Creates or replaces a file; use as QVERIFY(WriteBytes(...)).
[[nodiscard]] inline bool WriteBytes(const QString& Path, const QByteArray& Data)
{
    QFile file(Path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(Data) == Data.size();
}

// For helpers that cannot return early: a failed write is recorded as a test failure.
inline void WriteBytesOrFail(const QString& Path, const QByteArray& Data)
{
    if (!WriteBytes(Path, Data)) QTest::qFail(qPrintable(QStringLiteral("cannot write ") + Path), __FILE__, __LINE__);
}

// While alive, no file may grow beyond the given size: writes fail whoever runs the test, root
// included (the signal that would end the process is ignored, so the write reports the error).
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t Bytes)
    {
        getrlimit(RLIMIT_FSIZE, &FSaved);
        rlimit limit = FSaved;
        limit.rlim_cur = Bytes;
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~TFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FSaved{};
    void (*FOldHandler)(int) = nullptr;
};

// While alive, the test runs as an ordinary user when it was started as root, so that a folder
// without write access refuses files for the program too.
class TUnprivileged {
public:
    TUnprivileged()
    {
        if (geteuid() == 0 && seteuid(65534) == 0) FWasRoot = true;
    }
    ~TUnprivileged()
    {
        if (FWasRoot && seteuid(0) != 0) qFatal("cannot return to root");
    }

private:
    bool FWasRoot = false;
};

// Damages one byte of Data in place; a negative At counts from the end (-1 is the last byte). An
// index outside Data is recorded as a test failure.
inline void FlipByte(QByteArray& Data, qsizetype At)
{
    const qsizetype index = At >= 0 ? At : Data.size() + At;
    if (index < 0 || index >= Data.size()) {
        QTest::qFail("FlipByte: index outside the data", __FILE__, __LINE__);
        return;
    }
    Data[index] = char(Data[index] ^ 0x20);
}

// Makes a FIFO at Path; use as QVERIFY(MakeFifo(...)).
[[nodiscard]] inline bool MakeFifo(const QString& Path)
{
    return mkfifo(QFile::encodeName(Path).constData(), 0666) == 0;
}

// While alive, releases anyone who has been waiting for more than a second to open the FIFO at
// Path for reading, so that code which must never wait on a FIFO fails its test instead of
// hanging it. Released() says whether that was needed.
class TFifoWatchdog {
public:
    explicit TFifoWatchdog(const QString& Path) : FPath(QFile::encodeName(Path))
    {
        FThread = std::thread([this] {
            std::unique_lock lock(FMutex);
            while (!FStop) {
                FWake.wait_for(lock, std::chrono::seconds(1));
                if (FStop) break;
                if (EntryType() != S_IFIFO) continue;
                // Opening for writing without blocking succeeds only while a reader has it open.
                const int fd = open(FPath.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    FReleased = true;
                    close(fd);
                }
            }
        });
    }
    ~TFifoWatchdog()
    {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FThread.join();
    }
    TFifoWatchdog(const TFifoWatchdog&) = delete;
    TFifoWatchdog& operator=(const TFifoWatchdog&) = delete;
    bool Released() const { return FReleased; }

private:
    mode_t EntryType() const
    {
        struct stat status {};
        return lstat(FPath.constData(), &status) == 0 ? status.st_mode & S_IFMT : 0;
    }

    QByteArray FPath;
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FStop = false;
    std::atomic<bool> FReleased = false;
    std::thread FThread;
};

// The type of the entry at Path itself (a link is not followed): S_IFREG, S_IFLNK, ...; 0 when
// there is none.
inline mode_t EntryType(const QString& Path)
{
    struct stat status {};
    if (lstat(QFile::encodeName(Path).constData(), &status) != 0) return 0;
    return status.st_mode & S_IFMT;
}

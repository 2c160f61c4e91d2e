#pragma once
// Keeps the main windows a test creates away from the real update server: the startup timer's
// silent update check then asks a port on this machine that nobody listens on.

#include "publisher/UpdateCheck.h"

#include <QByteArray>
#include <QHostAddress>
#include <QTcpServer>

inline void KeepUpdateChecksLocal()
{
    QTcpServer probe; // a port that was free a moment ago and is closed again
    probe.listen(QHostAddress::LocalHost);
    const QByteArray port = QByteArray::number(probe.serverPort());
    probe.close();
    SetUpdateBaseURL("http://127.0.0.1:" + port + "/liveupdate/vantorel/");
}

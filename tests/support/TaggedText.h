#pragma once
// Brand settings text for tests: one value between its start and end tag, on a line of its own.

#include <QByteArray>

inline QByteArray Tagged(const QByteArray& Name, const QByteArray& Value)
{
    return "<%%" + Name + "%%>" + Value + "<%%/" + Name + "%%>\r\n";
}

#pragma once
// The browser the desktop has registered for http addresses, found the way the freedesktop.org
// tools do it: the x-scheme-handler/http association in the mimeapps.list files of the XDG
// configuration and data folders, then in the defaults.list and mimeinfo.cache files of the
// applications folders, then that desktop entry's Exec program.

#include <QString>

// The program of the registered http handler (the first word of its Exec line, quotes removed,
// placeholders and further arguments dropped); empty when no browser is registered.
QString RegisteredHttpBrowserProgram();

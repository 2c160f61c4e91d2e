#include "FMain.h"

// Placeholders until the analysis run lands.
void TfrmMain::CreateSearchClient() {}
void TfrmMain::btnSearchClick() {}
void TfrmMain::btnStopClick() {}
bool TfrmMain::FetchPage(const QByteArray&, QByteArray&) { return false; }
void TfrmMain::IdHTTP2WorkBegin(qint64) {}
void TfrmMain::IdHTTP2Work(qint64) {}
void TfrmMain::IdHTTP2WorkEnd() {}

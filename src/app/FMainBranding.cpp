#include "FMain.h"

// Placeholders until the brand settings land: no brand file is found.
void TfrmMain::LoadBrandSettings() {}
QByteArray TfrmMain::ReadLastNewsId() { return {}; }
void TfrmMain::SaveLastNewsId(const QByteArray&) {}
void TfrmMain::imgBannerClick() {}
void TfrmMain::gifBannerClick() {}
void TfrmMain::btnMakeMoneyClick() {}
void TfrmMain::btnHelpClick() {}

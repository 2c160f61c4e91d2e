#include "FMain.h"

void TfrmMain::btnAddItemsClick() {}
void TfrmMain::btnImportItemsClick() {}
void TfrmMain::ImportItems(const QString&) {}
void TfrmMain::btnSelectAllClick() {}
void TfrmMain::btnClearSellClick() {}
void TfrmMain::btnDelSelClick() {}
void TfrmMain::btnDelAllClick() {}
void TfrmMain::btnExportAllClick() {}
void TfrmMain::ExportSelected() {}
void TfrmMain::LoadDelaySettings() {}
void TfrmMain::SaveDelaySettings() {}
void TfrmMain::speDelaysChange() {}

#include "FMain.h"

#include <QCloseEvent>

const char AppVersion[] = "2.0";

TfrmMain* TfrmMain::frmMain = nullptr;

TfrmMain::TfrmMain(QWidget* Parent) : QMainWindow(Parent)
{
    frmMain = this;
    setWindowTitle(QStringLiteral("Vantorel"));
    resize(890, 591);
}

TfrmMain::~TfrmMain()
{
    if (frmMain == this) frmMain = nullptr;
}

void TfrmMain::FormShow() {}
void TfrmMain::FormResize() {}
void TfrmMain::CentreBanner() {}
void TfrmMain::bsSkinButton1Click() {}
void TfrmMain::Timer1Timer() {}
void TfrmMain::btnAboutClick() {}

void TfrmMain::showEvent(QShowEvent* Event) { QMainWindow::showEvent(Event); }
void TfrmMain::resizeEvent(QResizeEvent* Event) { QMainWindow::resizeEvent(Event); }
void TfrmMain::closeEvent(QCloseEvent* Event) { QMainWindow::closeEvent(Event); }

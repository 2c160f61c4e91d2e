#include "FMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TfrmMain window; // TfrmMain::frmMain
    window.show();
    return app.exec();
}

#include "app/FMain.h"

#include "util/MessageBox.h"

#include <QApplication>

#include <exception>

namespace {

// An error that escapes an event handler is shown in an error box; the program keeps running.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* Receiver, QEvent* Event) override
    {
        try {
            return QApplication::notify(Receiver, Event);
        } catch (const std::exception& Error) {
            ShowError(QString::fromLocal8Bit(Error.what()));
        } catch (...) {
            ShowError(QStringLiteral("An unexpected error occurred."));
        }
        return false;
    }

private:
    static void ShowError(const QString& Text)
    {
        TMessageBox(TfrmMain::frmMain).MessageDlg(Text, TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    }
};

} // namespace

int main(int argc, char** argv)
{
    TApplication app(argc, argv);
    TfrmMain window; // TfrmMain::frmMain
    window.show();
    return app.exec();
}

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Vantorel");
    window.resize(890, 591);
    window.show();
    return app.exec();
}

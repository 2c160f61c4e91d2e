#pragma once
// Driving modal dialogs from a test: the dialog runs its own event loop, so the test acts on it
// from a timer that watches for it.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Runs Check once a modal window is up, then closes that window whatever Check did (a failed
// check must not leave the dialog's loop waiting forever). Keep the returned timer alive while
// the dialog may open; it stops after the first dialog.
inline std::unique_ptr<QTimer> WhenModalOpens(std::function<void(QWidget*)> Check)
{
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    QTimer* watcher = timer.get();
    QObject::connect(watcher, &QTimer::timeout, [watcher, Check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) return;
        watcher->stop();
        struct Closer {
            QWidget* W;
            ~Closer() { W->close(); }
        } closer{modal};
        Check(modal);
    });
    timer->start();
    return timer;
}

#include "QtMainThreadHandOver.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "Synchronize.h"

void InstallQtMainThreadHandOver()
{
    TThread::SetMainThread();
    TThread::SetWakeMainThread([] {
        // qApp lives as long as the loop; a wake-up after it is gone has no
        // loop to run in and is dropped.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [] { TThread::CheckSynchronize(); }, Qt::QueuedConnection);
    });
}

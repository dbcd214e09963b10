// krnt20: the desktop set-up tool.
#include <QApplication>

#include "app/krnt20.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    int exitCode = 0;
    krn::CKrnT20App app;
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (!app.InitInstance(arguments, &exitCode)) {
        return exitCode;
    }
    return QApplication::exec();
}

// krnt20: the desktop set-up tool.
#include <QApplication>
#include <string_view>

#include "app/krnt20.h"

int main(int argc, char** argv) {
    // --help and --version only print, so they need no display (on a terminal over ssh, say).
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }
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

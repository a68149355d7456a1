// A window that ends its program when closed, for the window-closing tests.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("closable"));
    window.resize(200, 100);
    window.show();
    QTimer::singleShot(200, [] {
        std::puts("shown");
        std::fflush(stdout);
    });
    return app.exec(); // the last window closed ends it with status 0
}

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morrowdial"));
    QApplication::setOrganizationDomain(QStringLiteral("qvr.com"));
    QApplication::setDesktopFileName(QStringLiteral("com.qvr.Morrowdial"));

    QLabel placeholder(QStringLiteral("Morrowdial"));
    placeholder.resize(320, 120);
    placeholder.show();
    return app.exec();
}

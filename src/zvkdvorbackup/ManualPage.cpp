// zvk_manual_page: writes the manual page of zvkdvorbackup at build time, its
// OPTIONS entries made from the program's options table.
//   zvk_manual_page IN OUT   IN with its marker line replaced by the entries
//   zvk_manual_page --names  the options' names, one a line (for the packaging test)
#include "Options.h"

#include <QFile>
#include <QString>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--names") == 0) {
        for (const zvkdvorbackup::OptionDeclaration& option : zvkdvorbackup::optionTable()) {
            std::printf("%s\n", option.name);
            if (option.shortName)
                std::printf("%s\n", option.shortName);
        }
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: zvk_manual_page IN OUT | --names\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "zvk_manual_page: %s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    const QByteArray page = in.readAll();
    const QByteArray marker = ".\\\" OPTIONS: made from the options table of zvkdvorbackup\n";
    const qsizetype at = page.indexOf(marker);
    if (at < 0 || page.indexOf(marker, at + 1) >= 0) {
        std::fprintf(stderr, "zvk_manual_page: %s holds no single options marker line\n", argv[1]);
        return 1;
    }
    QByteArray out = page;
    out.replace(at, marker.size(), zvkdvorbackup::manualOptions().toUtf8());
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size() || !file.flush()) {
        std::fprintf(stderr, "zvk_manual_page: %s: %s\n", argv[2], qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}

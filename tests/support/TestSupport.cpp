/*
 * Gives the tests their server password, text file access, open folder permissions and freshly
 * made keys. The functions share no state and report trouble through their results: a file that
 * cannot be opened reads as empty text, and a key program that fails or is too slow gives an empty
 * string.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QFileDevice>

namespace testenv {

QString firebirdPassword()
{
    const QByteArray v = qgetenv("ZVK_TEST_FB_PASSWORD");
    return v.isEmpty() ? QStringLiteral("masterkey") : QString::fromUtf8(v);
}

QString makeWorldWritable(const QString& path)
{
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                    | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    return path;
}

QString trustedFolderTemplate()
{
    // QTemporaryDir replaces the six X characters with a unique suffix.
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ferramentas-XXXXXX");
}

QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

void writeText(const QString& path, const QString& text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(text.toUtf8());
}

QString makeAgeIdentity(const QString& identityFile)
{
    QProcess keygen;
    keygen.start(QStringLiteral("age-keygen"), {QStringLiteral("-o"), identityFile});
    if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0)
        return {};
    // The first run has finished, so the same QProcess can start again; this run prints the public
    // key, and trimmed() drops its line end.
    keygen.start(QStringLiteral("age-keygen"), {QStringLiteral("-y"), identityFile});
    if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0)
        return {};
    return QString::fromUtf8(keygen.readAllStandardOutput()).trimmed();
}

} // namespace testenv

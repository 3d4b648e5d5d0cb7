// The project's own settings file and the rclone configuration on any bytes:
// each reads or refuses in words, never crashes; a profile's offsite
// settings that were read are written and read back the same.
#include "FuzzSupport.h"
#include "tools/Rclone.h"
#include "platform/Error.h"
#include "store/ProjectSettings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdint>

namespace {

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        fuzz::fail("cannot write the input", path);
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    // The rclone configuration: its remotes and secrets, and each remote as a location.
    const QString conf = dir.filePath(QStringLiteral("rclone.conf"));
    put(conf, bytes);
    QString problem;
    if (const auto c = tools::readRcloneConfig(conf, &problem)) {
        for (const QString& r : c->remotes)
            tools::parseRemote(r + QStringLiteral(":pasta"));
        for (const QString& s : c->secrets)
            tools::revealObscured(s);
    } else if (problem.isEmpty()) {
        fuzz::fail("an rclone configuration refused without a reason", conf);
    }

    // The project's settings.
    const QString folder = dir.filePath(QStringLiteral("dados"));
    QDir().mkpath(folder);
    put(store::ProjectSettings::pathIn(folder), bytes);
    store::ProjectSettings settings;
    try {
        settings = store::ProjectSettings::read(folder);
    } catch (const platform::Error&) {
        return 0;
    }
    settings.metricsFolder();
    settings.rcloneConfig(folder);
    QStringList names{QStringLiteral("ERP")};
    const QJsonObject root = QJsonDocument::fromJson(bytes).object();
    names += root.value(QStringLiteral("perfis")).toObject().keys();
    for (const QString& name : names) {
        const store::OffsiteSettings read = settings.offsite(name);
        store::ProjectSettings written;
        written.setOffsite(name, read);
        try {
            written.write(folder);
            if (store::ProjectSettings::read(folder).offsite(name) != read)
                fuzz::fail("offsite settings do not read back as written", name);
        } catch (const platform::Error& e) {
            fuzz::fail("the settings written cannot be read", e.message());
        }
    }
    return 0;
}

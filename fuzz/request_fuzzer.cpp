// The request socket's lines on any bytes, one request or answer a line: a
// line reads as one JSON object or as none, and an outcome read from it goes
// to JSON and back the same.
#include "FuzzSupport.h"
#include "schedule/RunRequest.h"

#include <QJsonDocument>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& line : bytes.split('\n')) {
        const auto message = schedule::parseRequestLine(line);
        if (!message)
            continue;
        const QByteArray again = schedule::requestLine(*message);
        if (!again.endsWith('\n') || again.count('\n') != 1 || !schedule::parseRequestLine(again.chopped(1)))
            fuzz::fail("a request line is not written back as one line", QString::fromUtf8(line));
        const QJsonObject json = run::toJson(run::runOutcomeFromJson(*message));
        if (run::toJson(run::runOutcomeFromJson(json)) != json)
            fuzz::fail("an outcome does not read back as written", QString::fromUtf8(QJsonDocument(json).toJson()));
    }
    return 0;
}

#pragma once
// What a tool printed, made fit to show or to mail: no password in it.
#include <QStringList>

namespace tools {

// The lines with no secret in them: a line that holds any of the secrets is
// left out, and the value after a -pas[sword] switch or ISC_PASSWORD= is masked.
QStringList withoutSecrets(const QStringList& lines, const QStringList& secrets);

} // namespace tools
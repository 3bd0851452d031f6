#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// SHA-256 through OpenSSL's libcrypto: every cold archive is verified on every scan, and Qt's
// own hash is far slower on buffers of tens of megabytes.
namespace Sha256 {

// The 32-byte digest.
QByteArray digest(QByteArrayView bytes);
// The digest as 64 lower-case hexadecimal digits, the form the agents store.
QString hexDigest(QByteArrayView bytes);

} // namespace Sha256

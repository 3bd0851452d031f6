#include "AgentUsage/Sha256.h"

#include <openssl/evp.h>

namespace Sha256 {

QByteArray digest(QByteArrayView bytes)
{
    QByteArray out(32, '\0');
    unsigned int length = 0;
    // One-shot EVP digest: only fails when the library cannot allocate its context.
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), reinterpret_cast<unsigned char*>(out.data()),
                   &length, EVP_sha256(), nullptr) != 1
        || length != 32)
        return {};
    return out;
}

QString hexDigest(QByteArrayView bytes)
{
    return QString::fromLatin1(digest(bytes).toHex());
}

} // namespace Sha256

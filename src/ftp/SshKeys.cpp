#include "ftp/SshKeys.h"

#include <QByteArray>

#include <fstream>
#include <memory>
#include <sstream>

namespace {

uint32_t BigEndian32(const unsigned char *p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

int KnownHostKeyBit(int hostKeyType)
{
    switch (hostKeyType) {
    case LIBSSH2_HOSTKEY_TYPE_RSA: return LIBSSH2_KNOWNHOST_KEY_SSHRSA;
    case LIBSSH2_HOSTKEY_TYPE_DSS: return LIBSSH2_KNOWNHOST_KEY_SSHDSS;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_256: return LIBSSH2_KNOWNHOST_KEY_ECDSA_256;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_384: return LIBSSH2_KNOWNHOST_KEY_ECDSA_384;
    case LIBSSH2_HOSTKEY_TYPE_ECDSA_521: return LIBSSH2_KNOWNHOST_KEY_ECDSA_521;
    case LIBSSH2_HOSTKEY_TYPE_ED25519: return LIBSSH2_KNOWNHOST_KEY_ED25519;
    default: return LIBSSH2_KNOWNHOST_KEY_UNKNOWN;
    }
}

struct KnownHostsDeleter {
    void operator()(LIBSSH2_KNOWNHOSTS *hosts) const { libssh2_knownhost_free(hosts); }
};

} // namespace

std::string HostKeyTypeName(const char *key, size_t length)
{
    const auto *p = reinterpret_cast<const unsigned char *>(key);
    if (length < 4)
        return "unknown";
    const uint32_t nameLength = BigEndian32(p);
    if (nameLength == 0 || nameLength > length - 4 || nameLength > 64)
        return "unknown";
    return std::string(key + 4, nameLength);
}

std::string Sha256Fingerprint(const char *hash)
{
    const QByteArray digest(hash, 32);
    return "SHA256:" + digest.toBase64(QByteArray::OmitTrailingEquals).toStdString();
}

KnownHost CheckKnownHost(LIBSSH2_SESSION *session, const std::string &file, const std::string &host, int port,
                         const char *key, size_t length, int keyType)
{
    std::unique_ptr<LIBSSH2_KNOWNHOSTS, KnownHostsDeleter> hosts(libssh2_knownhost_init(session));
    if (!hosts)
        return KnownHost::unknown;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#' || line[first] == '@')
            continue; // blank, a comment, or a marked line (@revoked, @cert-authority)
        libssh2_knownhost_readline(hosts.get(), line.c_str(), line.size(), LIBSSH2_KNOWNHOST_FILE_OPENSSH);
    }
    libssh2_knownhost *entry = nullptr;
    const int typeMask = LIBSSH2_KNOWNHOST_TYPE_PLAIN | LIBSSH2_KNOWNHOST_KEYENC_RAW | KnownHostKeyBit(keyType);
    // OpenSSH's own names: the host alone on port 22, "[host]:port" elsewhere (and hashed as that).
    const std::string name = port == 22 ? host : "[" + host + "]:" + std::to_string(port);
    const int verdict = libssh2_knownhost_checkp(hosts.get(), name.c_str(), -1, key, length, typeMask, &entry);
    switch (verdict) {
    case LIBSSH2_KNOWNHOST_CHECK_MATCH: return KnownHost::match;
    case LIBSSH2_KNOWNHOST_CHECK_MISMATCH: return KnownHost::changed;
    default: return KnownHost::unknown;
    }
}

KeyFile KeyFileProtection(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return KeyFile::unreadable;
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    if (text.empty())
        return KeyFile::unreadable;
    const std::string begin = "-----BEGIN OPENSSH PRIVATE KEY-----";
    const size_t at = text.find(begin);
    if (at == std::string::npos)
        return text.find("ENCRYPTED") != std::string::npos ? KeyFile::encrypted : KeyFile::plain;
    const size_t end = text.find("-----END", at + begin.size());
    const QByteArray body = QByteArray::fromBase64(
        QByteArray::fromStdString(text.substr(at + begin.size(), end == std::string::npos ? std::string::npos : end - at - begin.size())));
    // "openssh-key-v1\0", then the cipher's name as a string: "none" for a key without passphrase.
    const std::string magic("openssh-key-v1\0", 15);
    if (body.size() < int(magic.size() + 4) || body.left(int(magic.size())).toStdString() != magic)
        return KeyFile::plain;
    const auto *p = reinterpret_cast<const unsigned char *>(body.constData()) + magic.size();
    const uint32_t nameLength = BigEndian32(p);
    if (nameLength > uint32_t(body.size()) - magic.size() - 4)
        return KeyFile::plain;
    const std::string cipher(reinterpret_cast<const char *>(p + 4), nameLength);
    return cipher == "none" ? KeyFile::plain : KeyFile::encrypted;
}

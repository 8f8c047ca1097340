#include "tools/sshkeyfile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/bounded.h"
#include "tools/base64.h"
#include "tools/failure.h"

namespace qelftp {
namespace {

constexpr std::size_t kMaxSize = 1U << 20;  // no key is longer; a device would not end

const std::string kOpenSshBegin = "-----BEGIN OPENSSH PRIVATE KEY-----";
const std::string kOpenSshMagic("openssh-key-v1\0\0\0\0\4none", 23);

// Enough of the base64 text for the head of the key: magic and the cipher's name.
bool IsEncryptedOpenSshKey(const std::string& strText, std::size_t nBody) {
    constexpr std::size_t kHead = 32;
    std::string strHead;
    for (; nBody < strText.size() && strHead.size() < kHead; ++nBody) {
        if (std::strchr(" \t\r\n", strText[nBody]) == nullptr) strHead += strText[nBody];
    }
    const auto bytes = FromBase64(strHead);
    return bytes && bytes->compare(0, kOpenSshMagic.size(), kOpenSshMagic) != 0;
}

}  // namespace

bool IsEncryptedKey(const std::string& strText) {
    const std::size_t nOpenSsh = strText.find(kOpenSshBegin);
    if (nOpenSsh != std::string::npos)
        return IsEncryptedOpenSshKey(strText, nOpenSsh + kOpenSshBegin.size());
    return strText.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
           strText.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
}

bool NeedsPassphrase(const std::string& strPath) {
    errno = 0;
    std::ifstream file(strPath, std::ios::binary);
    std::string strText(kMaxSize, '\0');
    file.read(strText.data(), static_cast<std::streamsize>(strText.size()));
    if (!file.eof() && errno != 0) {
        throw COperationError(LocalFailure("identity", strPath, errno));
    }
    const bool bEncrypted = IsEncryptedKey(strText);
    memset_s(strText.data(), strText.size(), 0, strText.size());
    return bEncrypted;
}

}  // namespace qelftp

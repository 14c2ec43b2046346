/*
 * Turns a password into a salted hash with PBKDF2 and later checks a login against it. Create
 * draws a salt and hashes once; Admits repeats the derivation with the stored salt and iteration
 * count, so both go through Stretch.
 */
#include "outside/Tallybook/LogAccount.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace Tallybook
{
namespace
{
// Returns an empty vector when the derivation fails, which both callers treat as a refusal.
std::vector<unsigned char> Stretch(const std::string& password,
                                   const std::vector<unsigned char>& salt, int iterations)
{
    std::vector<unsigned char> hash(CLogAccount::kHashBytes);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(hash.size()), hash.data()) != 1)
    {
        hash.clear();
    }
    return hash;
}
} // namespace

std::optional<CLogAccount> CLogAccount::Create(const std::string& userName,
                                               const std::string& password)
{
    CLogAccount account;
    account.userName = userName;
    account.salt.resize(kSaltBytes);
    if (RAND_bytes(account.salt.data(), static_cast<int>(account.salt.size())) != 1)
    {
        return std::nullopt;
    }
    account.hash = Stretch(password, account.salt, account.iterations);
    if (account.hash.empty())
    {
        return std::nullopt;
    }
    return account;
}

bool CLogAccount::Admits(const std::string& name, const std::string& password) const
{
    // The fields may have been read from a database file, so an unusable count or salt is refused
    // before any hashing.
    if (name != userName || iterations <= 0 || salt.empty())
    {
        return false;
    }
    const std::vector<unsigned char> given = Stretch(password, salt, iterations);
    // The sizes must match first, because CRYPTO_memcmp reads hash.size() bytes from both buffers.
    return !given.empty() && given.size() == hash.size() &&
           CRYPTO_memcmp(given.data(), hash.data(), hash.size()) == 0;
}
} // namespace Tallybook

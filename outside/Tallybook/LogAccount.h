#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Tallybook
{
// The account that guards a log database: the user name and a salted,
// stretched hash of the password (PBKDF2-HMAC-SHA256), never the password.
struct CLogAccount
{
    static constexpr int kIterations = 100000;
    static constexpr std::size_t kSaltBytes = 16;
    static constexpr std::size_t kHashBytes = 32;

    std::string userName;
    std::vector<unsigned char> salt;
    std::vector<unsigned char> hash;
    int iterations = kIterations;

    // A new account with a fresh random salt; nullopt when no salt can be had.
    static std::optional<CLogAccount> Create(const std::string& userName,
                                             const std::string& password);
    // Whether the name and password are this account's (compared in constant time).
    bool Admits(const std::string& userName, const std::string& password) const;
};
} // namespace Tallybook

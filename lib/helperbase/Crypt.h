#pragma once

// The helper programs' character-swap scrambler: the characters at even
// positions of the first half change places with their mirror positions.
// It hides text from a casual reader; it is not encryption. The operation
// undoes itself, so Decrypt is Encrypt.

#include <string>
#include <string_view>
#include <utility>

class CCrypt
{
public:
    virtual ~CCrypt() = default;

    static std::string Encrypt(std::string_view text) { return Swap(text); }
    static std::string Decrypt(std::string_view text) { return Swap(text); }
    static std::u16string Encrypt(std::u16string_view text) { return Swap(text); }
    static std::u16string Decrypt(std::u16string_view text) { return Swap(text); }

private:
    template <class Char>
    static std::basic_string<Char> Swap(std::basic_string_view<Char> text)
    {
        std::basic_string<Char> result(text);
        const std::size_t n = result.size();
        for (std::size_t i = 0; i < n / 2; i += 2)
        {
            std::swap(result[i], result[n - 1 - i]);
        }
        return result;
    }
};

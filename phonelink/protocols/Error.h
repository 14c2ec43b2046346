#pragma once

// The error record every layer of the test-command stack returns by value,
// and the small helpers the bus layer shares: hexadecimal reply strings,
// text conversion and a counted lock.

#include "platform/base/wintypes.h"

#include <exception>
#include <mutex>
#include <string>
#include <vector>

// Reply strings of a decoded phone answer ("ACK", "RESP_ACK", "%02X" ...).
using CStringArray = std::vector<std::string>;

// Raised by bounds-checked reads of received bytes; the decoders turn it into
// an error record, never let it reach their callers.
class CInvalidArgException : public std::exception
{
public:
    const char* what() const noexcept override { return "Encountered an improper argument."; }
};

// Success is the code "0" (an empty code counts as success too); every other
// code is a failure. Every error the stack raises sets the third field "1".
class CError
{
public:
    CError() = default;
    virtual ~CError() = default;
    CError(const CError&) = default;
    CError& operator=(const CError&) = default;

    void SetError(int code, const std::string& message, const std::string& third = "1");
    void Assign(const std::string& code, const std::string& message, const std::string& third);
    void Copy(const CError& other) { *this = other; }

    std::string GetCode() const { return m_strCode; }
    std::string GetMessageText() const { return m_strMessage; }
    std::string GetThird() const { return m_strThird; }
    // The code as a number (0 for success or a code that is no number).
    int GetCodeNumber() const;
    bool IsSuccess() const { return m_strCode.empty() || m_strCode == "0"; }

    // "code,message,third". Each call returns its own text.
    std::string Format() const;

    void SetSystemError(int number);
    int GetSystemError() const { return m_nSystemError; }
    bool HasSystemError() const { return m_bSystemError != 0; }

    // Code 10000 with the exception's own text.
    void FromException(const std::exception& e);

private:
    int m_nSystemError = 0;
    int m_bSystemError = 0;
    std::string m_strThird;
    std::string m_strCode = "0";
    std::string m_strMessage;
};

// An error with its code and message set, for a failing call to return.
inline CError Failure(int code, const char* message)
{
    CError error;
    error.SetError(code, message);
    return error;
}

// Hexadecimal reply strings and bytes.
class CTranslator
{
public:
    // One "%02X" string per byte of `bytes`, appended to `out`.
    static void BytesToHexStrings(const std::string& bytes, CStringArray& out);
    // Element i becomes byte i of `out`, which must already be large enough;
    // an index beyond it raises CInvalidArgException.
    static void HexStringsToBytes(const CStringArray& in, std::vector<BYTE>& out);
    // Upper-case hexadecimal digits only (reply strings are upper case).
    static void HexPairToByte(const std::string& pair, BYTE* out);
    static WORD CopyBytes(const std::vector<BYTE>& in, BYTE* out);
    static void HexStringsToDecimalText(const CStringArray& in, std::string& out);
};

// Text conversion into task memory (free with platform::com::CoTaskMemFree).
class CUnicodeConversion
{
public:
    static HRESULT ToWide(const char* in, char16_t** out);
    static HRESULT ToNarrow(const char16_t* in, char** out);
};

// A re-entrant lock that counts its entries, so that destruction can leave
// what is still held. Unlock without a matching Lock does nothing.
class CCountedLock
{
public:
    CCountedLock() = default;
    ~CCountedLock();
    CCountedLock(const CCountedLock&) = delete;
    CCountedLock& operator=(const CCountedLock&) = delete;

    void Lock();
    void Unlock();

private:
    std::recursive_mutex m_section;
    std::mutex m_countGuard;
    int m_nCount = 0;
};

// Holds a counted lock (null allowed) for a scope.
class CCountedLockHolder
{
public:
    explicit CCountedLockHolder(CCountedLock* lock) : m_pLock(lock)
    {
        if (m_pLock)
        {
            m_pLock->Lock();
        }
    }
    ~CCountedLockHolder()
    {
        if (m_pLock)
        {
            m_pLock->Unlock();
        }
    }
    CCountedLockHolder(const CCountedLockHolder&) = delete;
    CCountedLockHolder& operator=(const CCountedLockHolder&) = delete;

private:
    CCountedLock* m_pLock;
};

// "%02X" of one byte.
std::string HexByte(BYTE value);

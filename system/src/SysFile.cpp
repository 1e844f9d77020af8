/*
 * Moves bytes, numbers and strings between memory and a C stream. Numbers and booleans pass
 * through ReadLittle or WriteLittle to Read or Write, with CSysEndian fixing the byte order of the
 * multi-byte ones; a string record is a count stored that way, then UTF-8 bytes that ScrambleBlock
 * may XOR. The calls share m_fp and its position, so items must be read in the order they were
 * written, and a stream has to be set by a constructor, Open or OpenFromHandle before any
 * transfer. Close leaves the object without a stream, ready for another Open.
 */
#include "SysFile.h"

#include "SysAssert.h"
#include "SysEndian.h"
#include "SysPath.h"
#include "qov/SysStringHelper.h"

#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <cwchar>

namespace
{

// Bytes a record is read in when the stream cannot tell how much is left (a pipe, a memory
// stream): memory then grows only as data really arrives.
constexpr size_t QOV_RECORD_CHUNK = 64 * 1024;
// Wide characters per ReadStringTextMode call, terminator included.
constexpr int QOV_TEXT_LINE_BUFFER = 2048;

// XORs nLength bytes of one block with the format's keys. nExtra is the block's length for the
// final partial block and 0 for a full block.
void ScrambleBlock(unsigned char* p, int nLength, int nExtra)
{
    // The key depends only on i and nExtra, so a second pass restores the bytes. A full block has
    // the keys 59, 216, 117 for i = 0, 1, 2 (2 * 157 + 59 = 373, less 256); a final block of 3
    // bytes has 62, 219, 120.
    for (int i = 0; i < nLength; ++i)
    {
        p[i] ^= static_cast<unsigned char>(
            (i * QOV_SCRAMBLE_MULTIPLIER + nExtra + QOV_SCRAMBLE_INCREMENT) % 256);
    }
}

// Must cut the record as WriteString does, with i starting again at 0 in each block: 1000 bytes
// are one full block and a rest of 488 with nExtra 488, while 1024 are two full blocks and no
// rest.
void ScrambleRecord(unsigned char* p, int nLength)
{
    const int nFull = nLength / QOV_SCRAMBLE_BLOCK_SIZE;
    for (int i = 0; i < nFull; ++i)
    {
        ScrambleBlock(p + i * QOV_SCRAMBLE_BLOCK_SIZE, QOV_SCRAMBLE_BLOCK_SIZE, 0);
    }
    const int nRest = nLength % QOV_SCRAMBLE_BLOCK_SIZE;
    if (nRest > 0)
    {
        ScrambleBlock(p + nFull * QOV_SCRAMBLE_BLOCK_SIZE, nRest, nRest);
    }
}

// Bytes between the position and the end of a regular file, or -1 when the stream cannot say.
long long BytesLeft(FILE* fp)
{
    const int fd = fileno(fp);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        return -1;
    }
    const long nPosition = std::ftell(fp);
    if (nPosition < 0)
    {
        return -1;
    }
    // Below zero also when the position lies past the end, which ReadString then handles like an
    // unknown size.
    return static_cast<long long>(st.st_size) - nPosition;
}

// Reads the raw bytes only; the caller converts their order. A short read may leave value partly
// overwritten.
template <typename T>
bool ReadLittle(CSysFile& file, T& value)
{
    return file.Read(&value, sizeof(T)) == static_cast<int>(sizeof(T));
}

template <typename T>
bool WriteLittle(CSysFile& file, const T& value)
{
    return file.Write(&value, sizeof(T)) == static_cast<int>(sizeof(T));
}

} // namespace

CSysFile::CSysFile() : m_fp(nullptr), m_bOwnsHandle(true) {}

CSysFile::CSysFile(FILE* fp) : m_fp(fp), m_bOwnsHandle(false) {}

CSysFile::~CSysFile()
{
    Close();
}

void CSysFile::OpenFromHandle(FILE* fp)
{
    // A stream this object opened is closed before it is replaced, never leaked.
    if (fp != m_fp)
    {
        Close();
    }
    m_fp = fp;
    m_bOwnsHandle = false;
}

bool CSysFile::Open(const std::wstring& strPath, const std::wstring& strMode)
{
    // Close also sets m_bOwnsHandle back to true, so the stream opened below is owned even if an
    // adopted one was held before. After a failed Open the object has no stream.
    Close();
    std::string strNativePath;
    std::string strNativeMode;
    if (!SysPathToNative(strPath, strNativePath) || !SysPathToNative(strMode, strNativeMode))
    {
        return false;
    }
    m_fp = std::fopen(strNativePath.c_str(), strNativeMode.c_str());
    return m_fp != nullptr;
}

void CSysFile::Close()
{
    if (m_fp != nullptr && m_bOwnsHandle)
    {
        std::fclose(m_fp);
    }
    // Clearing the pointer lets Close run again, as the destructor does after an explicit call,
    // without a second fclose.
    m_fp = nullptr;
    m_bOwnsHandle = true;
}

int CSysFile::Read(void* pv, int nCount)
{
    QOV_ASSERT(m_fp != NULL);
    QOV_ASSERT(pv != NULL);
    if (nCount <= 0)
    {
        return 0;
    }
    // Fewer bytes than asked for mean the end of the file or an error; the count does not tell
    // which.
    return static_cast<int>(std::fread(pv, 1, static_cast<size_t>(nCount), m_fp));
}

int CSysFile::Write(const void* pv, int nCount)
{
    QOV_ASSERT(m_fp != NULL);
    QOV_ASSERT(pv != NULL);
    if (nCount <= 0)
    {
        return 0;
    }
    return static_cast<int>(std::fwrite(pv, 1, static_cast<size_t>(nCount), m_fp));
}

bool CSysFile::ReadChar(char& cValue)
{
    return ReadLittle(*this, cValue);
}

bool CSysFile::ReadShort(short& nValue)
{
    if (!ReadLittle(*this, nValue))
    {
        return false;
    }
    nValue = CSysEndian::GetSingleton()->LittleShortToNative(nValue);
    return true;
}

bool CSysFile::ReadInt(int& nValue)
{
    if (!ReadLittle(*this, nValue))
    {
        return false;
    }
    nValue = CSysEndian::GetSingleton()->LittleIntToNative(nValue);
    return true;
}

bool CSysFile::ReadUInt(unsigned int& nValue)
{
    if (!ReadLittle(*this, nValue))
    {
        return false;
    }
    nValue = CSysEndian::GetSingleton()->LittleUIntToNative(nValue);
    return true;
}

bool CSysFile::ReadBool(bool& bValue)
{
    int nValue = 0;
    if (!ReadInt(nValue))
    {
        return false;
    }
    bValue = nValue == 1;
    return true;
}

bool CSysFile::WriteChar(const char& cValue)
{
    return WriteLittle(*this, cValue);
}

bool CSysFile::WriteShort(const short& nValue)
{
    return WriteLittle(*this, CSysEndian::GetSingleton()->NativeShortToLittle(nValue));
}

bool CSysFile::WriteInt(const int& nValue)
{
    return WriteLittle(*this, CSysEndian::GetSingleton()->NativeIntToLittle(nValue));
}

bool CSysFile::WriteUInt(const unsigned int& nValue)
{
    return WriteLittle(*this, CSysEndian::GetSingleton()->NativeUIntToLittle(nValue));
}

bool CSysFile::WriteBool(const bool& bValue)
{
    const int nValue = bValue ? 1 : 0;
    return WriteInt(nValue);
}

int CSysFile::Seek(int nOffset, SEEK_FLAGS origin)
{
    QOV_ASSERT(m_fp != NULL);
    QOV_ASSERT(origin == QOV_SEEK_START || origin == QOV_SEEK_CURRENT || origin == QOV_SEEK_END);
    if (std::fseek(m_fp, nOffset, origin) != 0)
    {
        return -1;
    }
    const long nPosition = std::ftell(m_fp);
    // A position beyond 2 GiB has no int form; a wrapped value would be taken for a size.
    if (nPosition < 0 || nPosition > INT_MAX)
    {
        return -1;
    }
    return static_cast<int>(nPosition);
}

bool CSysFile::ReadString(std::wstring& strText, bool bScramble)
{
    int nCount = 0;
    if (!ReadInt(nCount))
    {
        return false;
    }
    if (nCount < 1)
    {
        return true;
    }

    // The count comes from the file: never trust it with an allocation.
    std::string strBytes;
    const long long nLeft = BytesLeft(m_fp);
    if (nLeft >= 0)
    {
        if (nCount > nLeft)
        {
            return false;
        }
        strBytes.resize(static_cast<size_t>(nCount));
        if (Read(strBytes.data(), nCount) != nCount)
        {
            return false;
        }
    }
    else
    {
        size_t nHave = 0;
        const size_t nWant = static_cast<size_t>(nCount);
        while (nHave < nWant)
        {
            const size_t nStep =
                nWant - nHave < QOV_RECORD_CHUNK ? nWant - nHave : QOV_RECORD_CHUNK;
            // A count of 150000 is read as 65536, 65536 and 18928 bytes, and a stream that ends
            // early stops the growth at the step that came up short.
            strBytes.resize(nHave + nStep);
            if (std::fread(strBytes.data() + nHave, 1, nStep, m_fp) != nStep)
            {
                return false;
            }
            nHave += nStep;
        }
    }

    if (bScramble)
    {
        ScrambleRecord(reinterpret_cast<unsigned char*>(strBytes.data()), nCount);
    }
    // The cut has to follow the unscrambling, since a scrambled byte can be zero where the text
    // has none.
    const size_t nZero = strBytes.find('\0');
    if (nZero != std::string::npos)
    {
        strBytes.resize(nZero);
    }
    CSysStringHelper::GetSingleton()->UTF8ToNative(strBytes, strText);
    return true;
}

bool CSysFile::WriteString(const std::wstring& strText, bool bScramble)
{
    std::string strBytes;
    // Converting first means that a text UTF-8 cannot carry fails before a byte is written. The
    // count is in bytes, not characters: U+00E9 alone gives 2.
    if (!CSysStringHelper::GetSingleton()->NativeToUTF8(strText, strBytes) ||
        strBytes.size() > static_cast<size_t>(INT_MAX))
    {
        return false;
    }
    const int nCount = static_cast<int>(strBytes.size());
    if (!WriteInt(nCount))
    {
        return false;
    }

    unsigned char aBlock[QOV_SCRAMBLE_BLOCK_SIZE];
    const unsigned char* const pBytes = reinterpret_cast<const unsigned char*>(strBytes.data());
    int nDone = 0;
    while (nDone < nCount)
    {
        const int nLeft = nCount - nDone;
        const bool bFull = nLeft >= QOV_SCRAMBLE_BLOCK_SIZE;
        const int nLength = bFull ? QOV_SCRAMBLE_BLOCK_SIZE : nLeft;
        // The keys go over a copy, one block at a time, so strBytes stays as converted and no
        // second buffer of its size is needed.
        std::memcpy(aBlock, pBytes + nDone, static_cast<size_t>(nLength));
        if (bScramble)
        {
            ScrambleBlock(aBlock, nLength, bFull ? 0 : nLength);
        }
        if (Write(aBlock, nLength) != nLength)
        {
            return false;
        }
        nDone += nLength;
    }
    return true;
}

bool CSysFile::ReadStringTextMode(std::wstring& strLine)
{
    QOV_ASSERT(m_fp != NULL);
    wchar_t szBuffer[QOV_TEXT_LINE_BUFFER];
    if (std::fgetws(szBuffer, QOV_TEXT_LINE_BUFFER, m_fp) == nullptr)
    {
        return false;
    }
    // A line longer than the buffer comes back in pieces over several calls, and only the last
    // piece can carry the newline.
    strLine = szBuffer;
    return true;
}

bool CSysFile::WriteStringTextMode(const std::wstring& strText)
{
    QOV_ASSERT(m_fp != NULL);
    // fputws stops at the first U+0000 and adds no newline, so strText has to bring its own.
    return std::fputws(strText.c_str(), m_fp) >= 0;
}

bool CSysFile::ReadToRamFromDisk(const std::wstring& strPath, unsigned char*& pData, int& nSize)
{
    CSysFile file;
    if (!file.Open(strPath, L"rb"))
    {
        return false;
    }
    // The position at the end is the size, so a file of more than INT_MAX bytes is refused here.
    nSize = file.Seek(0, QOV_SEEK_END);
    if (nSize == -1)
    {
        return false;
    }
    file.Seek(0, QOV_SEEK_START);
    // An empty file gives a zero-length block, which still has to be released with delete[].
    unsigned char* const pBlock = new unsigned char[static_cast<size_t>(nSize)];
    if (file.Read(pBlock, nSize) != nSize)
    {
        delete[] pBlock;
        pData = nullptr;
        nSize = 0;
        return false;
    }
    pData = pBlock;
    file.Close();
    return true;
}

bool CSysFile::WriteFromRamToDisk(const std::wstring& strPath, const void* pData, const int& nSize)
{
    CSysFile file;
    if (!file.Open(strPath, L"wb+"))
    {
        return false;
    }
    // An empty block may come with a null pointer (the data of an empty vector). A full disk
    // shows only when the buffered bytes go out, so they are flushed before the answer.
    const bool bWritten = nSize > 0 ? file.Write(pData, nSize) == nSize : nSize == 0;
    // Has to come before Close, which sets m_fp to null: fflush on null flushes every open output
    // stream instead.
    const bool bFlushed = std::fflush(file.m_fp) == 0;
    file.Close();
    return bWritten && bFlushed;
}

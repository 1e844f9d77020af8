#pragma once

// A C-library file stream opened by wide path: raw bytes, little-endian numbers, booleans,
// length-prefixed UTF-8 strings (optionally scrambled), lines of wide text, and whole files to
// and from memory. Not thread-safe: one object per thread.

#include "qov/SysExport.h"

#include <cstdio>
#include <string>

enum SEEK_FLAGS
{
    QOV_SEEK_START = SEEK_SET,
    QOV_SEEK_CURRENT = SEEK_CUR,
    QOV_SEEK_END = SEEK_END
};

// Constants of the string record format: the key of byte i of a block is (i * m + c) mod 256,
// plus the block's length in a final partial block. Changing any of them breaks every file
// written before.
constexpr int QOV_SCRAMBLE_BLOCK_SIZE = 512;
constexpr int QOV_SCRAMBLE_MULTIPLIER = 157;
constexpr int QOV_SCRAMBLE_INCREMENT = 59;

class QOV_EXPORT CSysFile
{
public:
    CSysFile();
    // Adopts the stream without owning it (it is never closed by this object).
    explicit CSysFile(FILE* fp);
    ~CSysFile();

    void OpenFromHandle(FILE* fp);
    // fopen of the UTF-8 path with the mode ("rb", "wb", "r", "wb+"). True when open.
    bool Open(const std::wstring& strPath, const std::wstring& strMode);
    // Closes an owned stream; an adopted one stays open for its owner.
    void Close();

    // Bytes transferred. Need an open stream and a buffer.
    int Read(void* pv, int nCount);
    int Write(const void* pv, int nCount);

    // True when the whole little-endian item was transferred.
    bool ReadChar(char& cValue);
    bool ReadShort(short& nValue);
    bool ReadInt(int& nValue);
    bool ReadUInt(unsigned int& nValue);
    // 4 bytes; true exactly when they hold 1. Unchanged on a short read.
    bool ReadBool(bool& bValue);
    bool WriteChar(const char& cValue);
    bool WriteShort(const short& nValue);
    bool WriteInt(const int& nValue);
    bool WriteUInt(const unsigned int& nValue);
    bool WriteBool(const bool& bValue);

    // The new position from the start of the file, or -1. Needs an open stream.
    int Seek(int nOffset, SEEK_FLAGS origin);

    // A record: 32-bit byte count, then the UTF-8 bytes (scrambled on request). A count that
    // is negative or larger than what is left of the file fails without allocating.
    bool ReadString(std::wstring& strText, bool bScramble);
    bool WriteString(const std::wstring& strText, bool bScramble);
    // One line of wide text (newline kept), at most 2047 characters per read. False at end.
    bool ReadStringTextMode(std::wstring& strLine);
    bool WriteStringTextMode(const std::wstring& strText);

    // The whole file in a new block the caller releases with delete[]; false when it cannot
    // be read.
    static bool ReadToRamFromDisk(const std::wstring& strPath, unsigned char*& pData, int& nSize);
    static bool WriteFromRamToDisk(const std::wstring& strPath, const void* pData,
                                   const int& nSize);

    CSysFile(const CSysFile&) = delete;
    CSysFile& operator=(const CSysFile&) = delete;

    FILE* m_fp;
    bool m_bOwnsHandle;
};

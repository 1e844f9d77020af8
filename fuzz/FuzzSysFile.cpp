// CSysFile's reads over arbitrary file contents, in an anonymous memory file. (A fmemopen
// stream will not do: glibc gives it no wide-character support for ReadStringTextMode.)
#include "SysFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
    {
        return 0;
    }
    // The first byte steers the run and the rest is the file. For example 4 picks ReadString with
    // a non-zero flag (4 % 4 is 0, 4 & 4 is 4), and 5 picks the text-mode loop.
    const uint8_t nMode = pData[0];
    const int fd = memfd_create("qov-fuzz-sysfile", 0);
    if (fd < 0)
    {
        return 0;
    }
    FILE* fp = fdopen(fd, "wb+");
    if (!fp)
    {
        // Until fdopen succeeds the descriptor belongs to this function; afterwards fclose
        // releases both.
        close(fd);
        return 0;
    }
    std::fwrite(pData + 1, 1, nSize - 1, fp);
    // The write left the position at the end, and an update stream needs repositioning between
    // writing and reading.
    std::rewind(fp);
    {
        CSysFile file(fp);
        std::wstring strText;
        switch (nMode % 4)
        {
        case 0:
            while (file.ReadString(strText, nMode & 4))
            {
            }
            break;
        case 1:
            while (file.ReadStringTextMode(strText))
            {
            }
            break;
        default:
        {
            char c;
            short n16;
            int n32;
            unsigned int u32;
            bool b;
            // The chain stops at the first read that fails, which also ends the loop.
            while (file.ReadChar(c) && file.ReadShort(n16) && file.ReadInt(n32) &&
                   file.ReadUInt(u32) && file.ReadBool(b) && file.ReadString(strText, nMode & 8))
            {
            }
            break;
        }
        }
    }
    std::fclose(fp);
    return 0;
}

// CSysFile's reads over arbitrary file contents, through an in-memory stream.
#include "SysFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize == 0)
    {
        return 0;
    }
    const uint8_t nMode = pData[0];
    std::string strContents(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    if (strContents.empty())
    {
        return 0;
    }
    FILE* fp = fmemopen(strContents.data(), strContents.size(), "rb");
    if (!fp)
    {
        return 0;
    }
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

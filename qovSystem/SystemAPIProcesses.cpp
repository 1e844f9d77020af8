// Opening paths and running shell command lines.
#include "SystemAPI.h"

#include "ConvertUTF.h"
#include "PlatformOpener.h"
#include "PlatformProcess.h"
#include "SysAssert.h"
#include "qov/SysStringHelper.h"

#include <cstddef>
#include <new>
#include <utility>

namespace
{

// The UTF-8 form of the whole text. False for text that would reach the system changed: a
// lone surrogate or a value above U+10FFFF (the conversion would stop there) or U+0000 (it
// would be dropped, joining the text around it).
bool WholeUTF8(const std::wstring& strText, std::string& strOut)
{
    if (strText.find(L'\0') != std::wstring::npos)
    {
        return false;
    }
    return CSysStringHelper::GetSingleton()->NativeToUTF8(strText, strOut);
}

// The output of a command as it is read: decoded piece by piece into the answer, so that
// memory stays near the answer's size, and cut once QOV_EXEC_OUTPUT_LIMIT bytes have come,
// at the last whole character before the limit. The bytes past it are taken and dropped, so
// that the command can go on writing and end.
class COutputText
{
public:
    COutputText() : m_nBytes(0), m_bFailed(false) {}

    std::size_t Take(const char* pData, std::size_t nSize, bool bEnd)
    {
        if (m_nBytes >= QOV_EXEC_OUTPUT_LIMIT)
        {
            return nSize;
        }
        const std::size_t nRoom = QOV_EXEC_OUTPUT_LIMIT - m_nBytes;
        const bool bFull = nSize >= nRoom;
        const std::size_t nDecode = bFull ? nRoom : nSize;
        const std::size_t nOld = m_strText.size();
        // One character at most per byte; resize grows the capacity geometrically. Without
        // the memory for it the call answers the empty text, and the rest is drained.
        try
        {
            m_strText.resize(nOld + nDecode);
        }
        catch (const std::bad_alloc&)
        {
            std::wstring().swap(m_strText);
            m_bFailed = true;
            m_nBytes = QOV_EXEC_OUTPUT_LIMIT;
            return nSize;
        }
        const UTF8* pSource = reinterpret_cast<const UTF8*>(pData);
        const std::size_t nWritten = ConvertUTF8toWideReplacing(
            &pSource, pSource + nDecode, m_strText.data() + nOld, bEnd && !bFull);
        m_strText.resize(nOld + nWritten);
        const std::size_t nTaken =
            static_cast<std::size_t>(pSource - reinterpret_cast<const UTF8*>(pData));
        if (bFull)
        {
            // A character cut by the limit is left out with the rest.
            m_nBytes = QOV_EXEC_OUTPUT_LIMIT;
            return nSize;
        }
        m_nBytes += nTaken;
        return nTaken;
    }

    std::wstring Release()
    {
        if (m_bFailed)
        {
            return std::wstring();
        }
        // The growth may have left up to half the buffer unused; the answer is kept for a
        // while (the command's result, the handler's copy), so give the slack back.
        if (m_strText.capacity() - m_strText.size() > m_strText.size() / 4)
        {
            m_strText.shrink_to_fit();
        }
        return std::move(m_strText);
    }

private:
    std::wstring m_strText;
    std::size_t m_nBytes;
    bool m_bFailed;
};

void Open(const std::vector<std::wstring>& vParams)
{
    QOV_ASSERT(!vParams.empty());
    std::string strPath;
    if (WholeUTF8(vParams[0], strPath))
    {
        CPlatformOpener::Open(strPath);
    }
}

} // namespace

void CSystemAPI::onExecute(const std::vector<std::wstring>& vParams)
{
    Open(vParams);
}

void CSystemAPI::onExecuteUnicode(const std::vector<std::wstring>& vParams)
{
    Open(vParams);
}

std::wstring CSystemAPI::onExecuteStdOut(const std::vector<std::wstring>& vParams)
{
    QOV_ASSERT(!vParams.empty());
    std::string strLine;
    if (vParams[0].empty() || !WholeUTF8(vParams[0], strLine))
    {
        return std::wstring();
    }
    COutputText output;
    if (!CPlatformProcess::RunCapture(strLine,
                                      [&output](const char* pData, std::size_t nSize, bool bEnd)
                                      { return output.Take(pData, nSize, bEnd); }))
    {
        return std::wstring();
    }
    return output.Release();
}

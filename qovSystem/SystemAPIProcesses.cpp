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

// The output of a command as it is read. Its bytes are kept, at most QOV_EXEC_OUTPUT_LIMIT
// of them; the rest is taken and dropped, so that the command can go on writing and end. At
// the end they are decoded at once into text of the size they need (a character cut by the
// limit is left out), so that memory stays near the size of the answer: the bytes and the
// text at the peak, instead of a text that grows by doubling. The text keeps room for the
// two quotes that the command adds.
class COutputText
{
public:
    COutputText() : m_bCut(false), m_bFailed(false) {}

    std::size_t Take(const char* pData, std::size_t nSize, bool)
    {
        if (m_bFailed || m_bCut)
        {
            return nSize;
        }
        const std::size_t nRoom = QOV_EXEC_OUTPUT_LIMIT - m_strBytes.size();
        const std::size_t nKeep = nSize < nRoom ? nSize : nRoom;
        m_bCut = nSize > nRoom;
        try
        {
            m_strBytes.append(pData, nKeep);
        }
        catch (const std::bad_alloc&)
        {
            // Without the memory for it the call answers the empty text; the rest is drained.
            std::string().swap(m_strBytes);
            m_bFailed = true;
        }
        return nSize;
    }

    std::wstring Release()
    {
        std::wstring strText;
        if (m_bFailed)
        {
            return strText;
        }
        try
        {
            // One character at most per byte, and the quotes.
            strText.resize(m_strBytes.size() + 2);
            const UTF8* pSource = reinterpret_cast<const UTF8*>(m_strBytes.data());
            const std::size_t nWritten = ConvertUTF8toWideReplacing(
                &pSource, pSource + m_strBytes.size(), strText.data(), !m_bCut);
            strText.resize(nWritten);
            std::string().swap(m_strBytes);
            // Multi-byte text needs fewer characters than bytes: give a large slack back.
            if (strText.capacity() - strText.size() > strText.size() / 4 + 2)
            {
                std::wstring strExact;
                strExact.reserve(strText.size() + 2);
                strExact.assign(strText);
                strText.swap(strExact);
            }
        }
        catch (const std::bad_alloc&)
        {
            return std::wstring();
        }
        return strText;
    }

private:
    std::string m_strBytes;
    bool m_bCut;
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

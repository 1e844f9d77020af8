/*
 * Splits one command-line option into name and value, taking the value from the next argument when
 * needed.
 */
#include "HostOptionArg.h"

CHostOptionArg::CHostOptionArg(int argc, const char* const* argv, int& nIndex)
    : m_nArgc(argc), m_pArgv(argv), m_nIndex(nIndex), m_strName(argv[nIndex]), m_bHasValue(false)
{
    const std::string::size_type nEquals = m_strName.find('=');
    // Only the first = splits, so --base=a=b has the value a=b; -h=x stays whole.
    if (m_strName.rfind("--", 0) == 0 && nEquals != std::string::npos)
    {
        m_strValue = m_strName.substr(nEquals + 1);
        m_strName.resize(nEquals);
        m_bHasValue = true;
    }
}

bool CHostOptionArg::TakeValue(std::string& strError)
{
    if (m_bHasValue)
    {
        return true;
    }
    if (m_nIndex + 1 >= m_nArgc)
    {
        strError = m_strName + " needs a value";
        return false;
    }
    // Moving the caller's index keeps its loop from reading the value as another argument.
    m_strValue = m_pArgv[++m_nIndex];
    m_bHasValue = true;
    return true;
}

bool CHostOptionArg::TakeNoValue(std::string& strError) const
{
    if (m_bHasValue)
    {
        strError = m_strName + " takes no value";
        return false;
    }
    return true;
}

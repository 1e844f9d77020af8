/*
 * Turns option text into a checked number or form description; the form parser relies on the
 * number parser for its id.
 */
#include "HostFormSpec.h"

#include <climits>
#include <cstdlib>

bool ParseHostWholeNumber(const std::string& strText, int& nValue)
{
    // Ten digits are enough for 2147483647 and cannot overflow long long, so strtoll needs no
    // errno check; 00000000001 is refused for its length.
    if (strText.empty() || strText.size() > 10 ||
        strText.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    const long long nRead = std::strtoll(strText.c_str(), nullptr, 10);
    if (nRead > INT_MAX)
    {
        return false;
    }
    nValue = static_cast<int>(nRead);
    return true;
}

bool ParseHostFormSpec(const std::string& strText, const std::string& strShape, CHostFormSpec& spec,
                       std::string& strError)
{
    const std::string::size_type nColon = strText.find(':');
    if (nColon == std::string::npos)
    {
        strError = "--form wants " + strShape + ", not '" + strText + "'";
        return false;
    }
    if (!ParseHostWholeNumber(strText.substr(0, nColon), spec.nID))
    {
        strError = "--form: the id must be a whole number from 0 to " + std::to_string(INT_MAX) +
                   ", not '" + strText.substr(0, nColon) + "'";
        return false;
    }
    std::string strName = strText.substr(nColon + 1);
    spec.bTransparent = false;
    const std::string strSuffix = ":transparent";
    // The suffix counts only with its own colon: 3:a:b:transparent gives the name a:b, while
    // 3:transparent is a standard form named transparent.
    if (strName.size() >= strSuffix.size() &&
        strName.compare(strName.size() - strSuffix.size(), strSuffix.size(), strSuffix) == 0)
    {
        spec.bTransparent = true;
        strName.resize(strName.size() - strSuffix.size());
    }
    spec.strName = strName;
    return true;
}

/*
 * Cuts the encoding and modifier off a locale name, then checks language and region by length and
 * ASCII letter or digit range, independent of the C locale.
 */
#include "PlayerLanguage.h"

namespace
{

bool AllOf(const std::string& str, bool (*fnTest)(char))
{
    for (const char c : str)
    {
        if (!fnTest(c))
        {
            return false;
        }
    }
    // The loop accepts an empty text, so it is refused here.
    return !str.empty();
}

bool IsLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::string PlayerLanguageTag(const std::string& strLocale)
{
    const std::string strFallback = "en-US";
    const std::string strName = strLocale.substr(0, strLocale.find_first_of(".@"));
    const std::string::size_type nUnderscore = strName.find('_');
    const std::string strLanguage = strName.substr(0, nUnderscore);
    if (strLanguage.size() < 2 || strLanguage.size() > 3 || !AllOf(strLanguage, IsLower))
    {
        return strFallback;
    }
    if (nUnderscore == std::string::npos)
    {
        return strLanguage;
    }
    const std::string strRegion = strName.substr(nUnderscore + 1);
    // Two capitals or three digits: "es_419" gives "es-419", while "en_us" fails both tests and
    // keeps only "en".
    if ((strRegion.size() == 2 && AllOf(strRegion, IsUpper)) ||
        (strRegion.size() == 3 && AllOf(strRegion, IsDigit)))
    {
        return strLanguage + "-" + strRegion;
    }
    return strLanguage;
}

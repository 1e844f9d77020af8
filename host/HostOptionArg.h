#pragma once

#include <string>

// One option of a host's command line, read the same way by qovhost and qovplayer:
// "--name=value" carries its value; otherwise an option that wants one takes the next argument.
class CHostOptionArg
{
public:
    // The option at argv[nIndex]; TakeValue may move nIndex past the value it takes.
    CHostOptionArg(int argc, const char* const* argv, int& nIndex);

    const std::string& Name() const { return m_strName; }
    const std::string& Value() const { return m_strValue; }

    // The value after "=", else the next argument. False, with strError set, when there is none.
    bool TakeValue(std::string& strError);
    // For an option that takes no value: false, with strError set, when one came after "=".
    bool TakeNoValue(std::string& strError) const;

private:
    int m_nArgc;
    const char* const* m_pArgv;
    int& m_nIndex;
    std::string m_strName;
    std::string m_strValue;
    bool m_bHasValue;
};

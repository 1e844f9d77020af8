#pragma once

#include <string>

// A form as the hosts' --form option names it: ID:NAME[:transparent]. NAME may hold colons; a
// trailing ":transparent" makes the form's kind "transparent" instead of "standard".
struct CHostFormSpec
{
    int nID = 0;
    std::string strName;
    bool bTransparent = false;
};

// A whole number as a host's options give it (a form id, a count): decimal digits only, 0 to
// INT_MAX. False otherwise.
bool ParseHostWholeNumber(const std::string& strText, int& nValue);

// Reads strText into spec. False, with strError set, when there is no colon or the id is not a
// whole number from 0 to INT_MAX; strShape is the option's whole expected shape, named in that
// message (a host may want more after the name, as the player's "=MOVIE").
bool ParseHostFormSpec(const std::string& strText, const std::string& strShape, CHostFormSpec& spec,
                       std::string& strError);

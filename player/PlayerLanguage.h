#pragma once

#include <string>

// The language tag that pages are given from a locale name such as "de_CH.UTF-8": "de-CH".
// Ruffle refuses to start with a tag that is not a real one (the "C" and "POSIX" locales give
// "C"), so anything that does not read as language[_REGION] gives "en-US".
std::string PlayerLanguageTag(const std::string& strLocale);

#pragma once

// Reads the JSON form of a serve request line: an object with "name" (a string), "form" (a
// string, or an integer taken as its decimal text) and "args" (a string). Other members are
// checked as JSON and dropped as they are read, so that a line of any shape costs no more than
// its own size. Nesting deeper than QOV_HOST_SERVE_MAX_DEPTH levels is refused before it is
// read further.

#include <cstddef>
#include <string>

constexpr std::size_t QOV_HOST_SERVE_MAX_DEPTH = 128;

struct CServeRequest
{
    std::string strName;
    std::string strForm = "0";
    std::string strArgs;
};

class CServeRequestReader
{
public:
    // True with request filled in; false with strError set to the text of the error line.
    static bool Read(const std::string& strLine, CServeRequest& request, std::string& strError);
};

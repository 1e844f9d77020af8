/*
 * Checks one JSON request line by streaming it through the nlohmann SAX parser instead of building
 * a tree. The callbacks share a nesting depth and the current top-level member, and swap the
 * wanted texts straight into the caller's request. Flags beside them record which members appeared
 * and which had a usable type. Read resets the request, runs the parser, and asks Check to judge
 * those flags once the whole line has parsed.
 */
#include "HostServeRequest.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace
{

using CJson = nlohmann::json;

// The member of the request object whose value is being read.
enum class EMember
{
    None,
    Name,
    Form,
    Args,
    Other
};

// A SAX reader: the parser keeps its own state off the call stack, and nothing but the three
// members' texts is stored, so neither depth nor size can exhaust the stack or copy much.
class CRequestSax
{
public:
    // Keeps a reference, so the request must outlive the reader.
    explicit CRequestSax(CServeRequest& request) : m_request(request) {}

    // Other values need no action: the member they belong to stays without a valid value.
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(std::int64_t nValue) { return Integer(std::to_string(nValue)); }
    bool number_unsigned(std::uint64_t nValue) { return Integer(std::to_string(nValue)); }
    // A fraction, or an integer too large for 64 bits, which the parser hands over as a float,
    // leaves "form" without a valid value: {"form": 1.5} is an error.
    bool number_float(double, const std::string&) { return true; }
    bool binary(CJson::binary_t&) { return true; }

    bool string(std::string& strValue)
    {
        // Depth 1 is directly inside the outermost bracket. In {"name": ["x"]} the text arrives at
        // depth 2 and is ignored, so "name" stays present but invalid and Check reports it.
        if (m_nDepth == 1)
        {
            switch (m_eMember)
            {
            case EMember::Name:
                // The swap takes over the parser's text without copying it, which matters for
                // "args" of several megabytes.
                m_request.strName.swap(strValue);
                m_bName = true;
                m_bNameString = true;
                break;
            case EMember::Form:
                m_request.strForm.swap(strValue);
                m_bFormValid = true;
                break;
            case EMember::Args:
                m_request.strArgs.swap(strValue);
                m_bArgsValid = true;
                break;
            default:
                break;
            }
        }
        return true;
    }

    bool start_object(std::size_t)
    {
        if (!Enter())
        {
            return false;
        }
        // An outer array also reaches depth 1, but by start_array. For [{"name": "a"}] the object
        // opens at depth 2, m_bObject stays false and Check refuses the line.
        if (m_nDepth == 1)
        {
            m_bObject = true;
        }
        return true;
    }
    bool end_object() { return Leave(); }
    bool start_array(std::size_t) { return Enter(); }
    bool end_array() { return Leave(); }

    bool key(std::string& strKey)
    {
        // Keys of nested objects must not change m_eMember, which still belongs to the outer
        // member being read.
        if (m_nDepth == 1)
        {
            m_eMember = strKey == "name"   ? EMember::Name
                        : strKey == "form" ? EMember::Form
                        : strKey == "args" ? EMember::Args
                                           : EMember::Other;
            MarkPresent();
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&)
    {
        // Returning false makes sax_parse fail; Read then supplies its own error text in place of
        // the parser's.
        return false;
    }

    // Only meaningful after a parse that succeeded.
    bool Check(std::string& strError) const
    {
        if (!m_bObject)
        {
            strError = "a JSON request must be an object with \"name\", \"form\" and \"args\"";
            return false;
        }
        if (!m_bName || !m_bNameString)
        {
            strError = "\"name\" must be a string";
            return false;
        }
        // An absent "form" passes with its default "0"; only one that was given with a wrong type
        // fails. "args" follows the same rule.
        if (m_bForm && !m_bFormValid)
        {
            strError = "\"form\" must be the form id as a string or an integer";
            return false;
        }
        if (m_bArgs && !m_bArgsValid)
        {
            strError = "\"args\" must be a string, the raw argument text";
            return false;
        }
        // The wide texts the handler takes end at a NUL: "a\u0000b" would run as "ab".
        const char* pszMember = m_request.strName.find('\0') != std::string::npos   ? "name"
                                : m_request.strForm.find('\0') != std::string::npos ? "form"
                                : m_request.strArgs.find('\0') != std::string::npos ? "args"
                                                                                    : nullptr;
        if (pszMember != nullptr)
        {
            strError = std::string("\"") + pszMember + "\" holds a NUL character (\\u0000)";
            return false;
        }
        return true;
    }

    bool m_bTooDeep = false;

private:
    // A member named again starts over: the last one counts, as it would in a JSON object.
    void MarkPresent()
    {
        // Clearing the valid flag as well as the text makes {"form": 5, "form": null} an error,
        // not form 5.
        switch (m_eMember)
        {
        case EMember::Name:
            m_bName = true;
            m_bNameString = false;
            m_request.strName.clear();
            break;
        case EMember::Form:
            m_bForm = true;
            m_bFormValid = false;
            m_request.strForm = "0";
            break;
        case EMember::Args:
            m_bArgs = true;
            m_bArgsValid = false;
            m_request.strArgs.clear();
            break;
        default:
            break;
        }
    }

    // Takes the decimal text of an integer for "form" alone: 7 becomes "7" and -3 becomes "-3". An
    // integer for "name" or "args" is left invalid.
    bool Integer(std::string strText)
    {
        if (m_nDepth == 1 && m_eMember == EMember::Form)
        {
            m_request.strForm.swap(strText);
            m_bFormValid = true;
        }
        return true;
    }

    bool Enter()
    {
        // Tested before counting, so 128 open levels are accepted and the 129th bracket stops the
        // parse. The flag tells Read that this was no syntax error.
        if (m_nDepth >= QOV_HOST_SERVE_MAX_DEPTH)
        {
            m_bTooDeep = true;
            return false;
        }
        ++m_nDepth;
        return true;
    }
    bool Leave()
    {
        // Cannot drop below zero, because the parser reports an end only for a bracket that Enter
        // has counted.
        --m_nDepth;
        return true;
    }

    CServeRequest& m_request;
    std::size_t m_nDepth = 0;
    // Set by a key at depth 1 and kept until the next one; None means no key was seen, as in an
    // outer array.
    EMember m_eMember = EMember::None;
    bool m_bObject = false;
    bool m_bName = false;
    bool m_bNameString = false;
    bool m_bForm = false;
    bool m_bFormValid = false;
    bool m_bArgs = false;
    bool m_bArgsValid = false;
};

} // namespace

bool CServeRequestReader::Read(const std::string& strLine, CServeRequest& request,
                               std::string& strError)
{
    // Brings back the default form "0" and drops texts of an earlier line. After a false return
    // the request may be partly filled and must not be used.
    request = CServeRequest();
    CRequestSax sax(request);
    if (!CJson::sax_parse(strLine, &sax))
    {
        strError = sax.m_bTooDeep ? "nested deeper than " +
                                        std::to_string(QOV_HOST_SERVE_MAX_DEPTH) + " levels"
                                  : "neither an <invoke> request nor valid JSON";
        return false;
    }
    return sax.Check(strError);
}

// The result shapes: every row runs through CCommandReturn and through the forwarders of
// CCommand, which must hand back the same text.
#include "qov/CommandReturn.h"
#include "qov/CommandsPlugin.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

enum class EEncoder
{
    String,
    Number,
    Boolean,
    XML,
    Object,
    Date,
    ArrayStr,
    ArrayStr2D,
    Array
};

struct SRow
{
    EEncoder encoder;
    const wchar_t* pszValue;
    const wchar_t* pszDelimiter;  // arrays; the row delimiter of ArrayStr2D
    const wchar_t* pszDelimiter2; // the column delimiter of ArrayStr2D
    const wchar_t* pszExpected;
};

const SRow QOV_ROWS[] = {
    // qovString: escaped only when the value is in quotes, outer quotes included
    {EEncoder::String, L"abc", L"", L"", L"abc"},
    {EEncoder::String, L"\"abc\"", L"", L"", L"@q@abc@q@"},
    {EEncoder::String, L"\"say \"hi\"\"", L"", L"", L"@q@say @q@hi@q@@q@"},
    {EEncoder::String, L"say \"hi\"", L"", L"", L"say \"hi\""},
    {EEncoder::String, L"", L"", L"", L""},                     // empty value
    {EEncoder::String, L"\"", L"", L"", L"@q@"},                // one double quote
    {EEncoder::String, L"\"abc", L"", L"", L"\"abc"},           // opening quote only
    {EEncoder::String, L"abc\"", L"", L"", L"abc\""},           // closing quote only
    {EEncoder::String, L"\"a@q@b\"", L"", L"", L"@q@a@q@b@q@"}, // a token stays as it is
    {EEncoder::String, L"\"\u00e9\U0001F600\"", L"", L"", L"@q@\u00e9\U0001F600@q@"}, // non-ASCII
    {EEncoder::String, L"\"\"", L"", L"", L"@q@@q@"},      // two double quotes
    {EEncoder::String, L"\"\"\"", L"", L"", L"@q@@q@@q@"}, // no rescan of a token

    // qovNumber and qovBoolean: unwrapped, never checked
    {EEncoder::Number, L"\"42\"", L"", L"", L"42"},
    {EEncoder::Number, L"3.5", L"", L"", L"3.5"},
    {EEncoder::Number, L"\"12", L"", L"", L"\"12"},       // opening quote only: not unwrapped
    {EEncoder::Number, L"12\"", L"", L"", L"12\""},       // closing quote only: not unwrapped
    {EEncoder::Number, L"\"", L"", L"", L""},             // one double quote
    {EEncoder::Number, L"\"\"1\"\"", L"", L"", L"\"1\""}, // one pair removed, not two
    {EEncoder::Number, L"", L"", L"", L""},
    {EEncoder::Boolean, L"\"true\"", L"", L"", L"true"},
    {EEncoder::Boolean, L"yes", L"", L"", L"yes"},
    {EEncoder::Boolean, L"\"", L"", L"", L""},
    {EEncoder::Boolean, L"", L"", L"", L""},

    // qovXML: unwrapped, tokens back to quotes, between <*> and </*>
    {EEncoder::XML, L"<a b=@q@1@q@/>", L"", L"", L"<*><a b=\"1\"/></*>"}, // not wrapped
    {EEncoder::XML, L"\"<a/>\"", L"", L"", L"<*><a/></*>"},
    {EEncoder::XML, L"\"<a b=@q@1@q@/>\"", L"", L"", L"<*><a b=\"1\"/></*>"},
    {EEncoder::XML, L"@q@q@", L"", L"", L"<*>\"q@</*>"}, // no rescan of what was replaced
    {EEncoder::XML, L"\"", L"", L"", L"<*></*>"},        // one double quote
    {EEncoder::XML, L"a\"b", L"", L"", L"<*>a\"b</*>"},  // a bare quote stays
    {EEncoder::XML, L"", L"", L"", L""},

    // qovObject: between quotes, nothing unwrapped or escaped
    {EEncoder::Object, L"{x:1}", L"", L"", L"\"{x:1}\""},
    {EEncoder::Object, L"", L"", L"", L"\"\""},
    {EEncoder::Object, L"\"a\"", L"", L"", L"\"\"a\"\""}, // already quoted: a second pair
    {EEncoder::Object, L"a@q@b", L"", L"", L"\"a@q@b\""}, // a token is not touched

    // qovDate: unwrapped, between # marks
    {EEncoder::Date, L"2008/12/31", L"", L"", L"#2008/12/31#"},
    {EEncoder::Date, L"\"12:00\"", L"", L"", L"#12:00#"},
    {EEncoder::Date, L"\"", L"", L"", L"##"},
    {EEncoder::Date, L"", L"", L"", L""},

    // qovArrayStr: unwrapped, split, each piece quoted
    {EEncoder::ArrayStr, L"a,b,c", L",", L"", L"[\"a\",\"b\",\"c\"]"},
    {EEncoder::ArrayStr, L"\"x|y\"", L"|", L"", L"[\"x\",\"y\"]"},
    {EEncoder::ArrayStr, L"a||", L"|", L"", L"[\"a\",\"\",\"\"]"}, // empty pieces
    {EEncoder::ArrayStr, L"|a", L"|", L"", L"[\"\",\"a\"]"},       // leading delimiter
    {EEncoder::ArrayStr, L"say \"hi\"|x", L"|", L"", L"[\"say @q@hi@q@\",\"x\"]"},
    {EEncoder::ArrayStr, L"abc", L"", L"", L"[\"abc\"]"},                        // empty delimiter
    {EEncoder::ArrayStr, L"a::b:c", L"::", L"", L"[\"a\",\"b:c\"]"},             // longer delimiter
    {EEncoder::ArrayStr, L"\"", L"|", L"", L"[\"\"]"},                           // one double quote
    {EEncoder::ArrayStr, L"a@q@b|\"c\"", L"|", L"", L"[\"a@q@b\",\"@q@c@q@\"]"}, // tokens stay
    {EEncoder::ArrayStr, L"|", L"|", L"", L"[\"\",\"\"]"}, // the delimiter alone: two empties
    {EEncoder::ArrayStr, L"", L"|", L"", L"[]"},

    // qovArrayStr2D: rows, then cells, each cell quoted
    {EEncoder::ArrayStr2D, L"a,b;c,d", L";", L",", L"[[\"a\",\"b\"],[\"c\",\"d\"]]"},
    {EEncoder::ArrayStr2D, L"a;", L";", L",", L"[[\"a\"],[\"\"]]"},
    {EEncoder::ArrayStr2D, L"a", L";", L",", L"[[\"a\"]]"},
    {EEncoder::ArrayStr2D, L"\"a,\"\"b;c\"", L";", L",", L"[[\"a\",\"@q@@q@b\"],[\"c\"]]"},
    {EEncoder::ArrayStr2D, L"a,b;c", L";", L";", L"[[\"a,b\"],[\"c\"]]"}, // same delimiter twice
    {EEncoder::ArrayStr2D, L";", L";", L",", L"[[\"\"],[\"\"]]"},         // two empty rows
    {EEncoder::ArrayStr2D, L"a,b;c", L";", L"", L"[[\"a,b\"],[\"c\"]]"},  // empty column delimiter
    {EEncoder::ArrayStr2D, L"a,b;c", L"", L",", L"[[\"a\",\"b;c\"]]"},    // empty row delimiter
    {EEncoder::ArrayStr2D, L"\"a\"", L";", L",", L"[[\"a\"]]"},           // unwrapped first
    {EEncoder::ArrayStr2D, L"", L";", L",", L"[]"},

    // qovArray: unwrapped, split, pieces as they are
    {EEncoder::Array, L"1024,768,32", L",", L"", L"[1024,768,32]"},
    {EEncoder::Array, L"1|2|3", L"|", L"", L"[1,2,3]"},
    {EEncoder::Array, L"\"1,2\"", L",", L"", L"[1,2]"},
    {EEncoder::Array, L"a,", L",", L"", L"[a,]"},
    {EEncoder::Array, L"\"x\",y", L",", L"", L"[\"x\",y]"}, // not wrapped: quotes stay
    {EEncoder::Array, L"1,2", L"", L"", L"[1,2]"},          // empty delimiter: one piece
    {EEncoder::Array, L",,", L",", L"", L"[,,]"},           // empty pieces stay
    {EEncoder::Array, L"\"", L",", L"", L"[]"},             // one double quote: one empty piece
    {EEncoder::Array, L"", L",", L"", L"[]"},
};

std::wstring Encode(const CCommandReturn& encoders, const SRow& row)
{
    switch (row.encoder)
    {
    case EEncoder::String:
        return encoders.qovString(row.pszValue);
    case EEncoder::Number:
        return encoders.qovNumber(row.pszValue);
    case EEncoder::Boolean:
        return encoders.qovBoolean(row.pszValue);
    case EEncoder::XML:
        return encoders.qovXML(row.pszValue);
    case EEncoder::Object:
        return encoders.qovObject(row.pszValue);
    case EEncoder::Date:
        return encoders.qovDate(row.pszValue);
    case EEncoder::ArrayStr:
        return encoders.qovArrayStr(row.pszValue, row.pszDelimiter);
    case EEncoder::ArrayStr2D:
        return encoders.qovArrayStr2D(row.pszValue, row.pszDelimiter, row.pszDelimiter2);
    case EEncoder::Array:
        return encoders.qovArray(row.pszValue, row.pszDelimiter);
    }
    return L"?";
}

std::wstring Encode(const CCommand& command, const SRow& row)
{
    switch (row.encoder)
    {
    case EEncoder::String:
        return command.qovString(row.pszValue);
    case EEncoder::Number:
        return command.qovNumber(row.pszValue);
    case EEncoder::Boolean:
        return command.qovBoolean(row.pszValue);
    case EEncoder::XML:
        return command.qovXML(row.pszValue);
    case EEncoder::Object:
        return command.qovObject(row.pszValue);
    case EEncoder::Date:
        return command.qovDate(row.pszValue);
    case EEncoder::ArrayStr:
        return command.qovArrayStr(row.pszValue, row.pszDelimiter);
    case EEncoder::ArrayStr2D:
        return command.qovArrayStr2D(row.pszValue, row.pszDelimiter, row.pszDelimiter2);
    case EEncoder::Array:
        return command.qovArray(row.pszValue, row.pszDelimiter);
    }
    return L"?";
}

class CPlainCommand : public CCommand
{
public:
    const wchar_t* OnExecute(CCommandsHandlerForm&, const std::vector<std::wstring>&) override
    {
        return m_strReturn.c_str();
    }
    std::wstring GetMethodName() const override { return L"plain"; }
};

TEST(CommandReturn, EncodersGiveTheShapes)
{
    const CCommandReturn& encoders = *CCommandReturn::GetSingleton();
    const CPlainCommand command;
    for (const SRow& row : QOV_ROWS)
    {
        EXPECT_EQ(Encode(encoders, row), row.pszExpected)
            << "encoder " << static_cast<int>(row.encoder) << " of '" << row.pszValue << "'";
        EXPECT_EQ(Encode(command, row), row.pszExpected)
            << "forwarder " << static_cast<int>(row.encoder) << " of '" << row.pszValue << "'";
    }
}

} // namespace

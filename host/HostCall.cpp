/*
 * Turns a typed movie answer into the JSON value of the same shape. Arrays are converted element
 * by element through the same function, so nested ones keep their structure and order.
 */
#include "HostCall.h"

#include "qov/SysStringHelper.h"

#include <cmath>
#include <cstdint>

nlohmann::json CHostCall::Json(const CMovieValue& value)
{
    const std::string strText = CSysStringHelper::GetSingleton()->ToUTF8(value.m_strText);
    switch (value.m_eKind)
    {
    case CMovieValue::kNumber:
        // Whole numbers print as such ("42", not "42.0") while a double holds them exactly.
        if (value.m_dNumber == std::trunc(value.m_dNumber) && std::fabs(value.m_dNumber) < 9.0e15)
        {
            // The test above also keeps the cast in range: NaN fails the first comparison and
            // infinity the second. So 42.0 becomes 42, while 2.5 stays a double.
            return static_cast<std::int64_t>(value.m_dNumber);
        }
        return value.m_dNumber;
    case CMovieValue::kBoolean:
        return value.m_bFlag;
    case CMovieValue::kXML:
        return nlohmann::json{{"xml", strText}};
    case CMovieValue::kDate:
        return nlohmann::json{{"date", strText}};
    case CMovieValue::kArray:
    {
        nlohmann::json array = nlohmann::json::array();
        for (const CMovieValue& element : value.m_vElements)
        {
            array.push_back(Json(element));
        }
        return array;
    }
    case CMovieValue::kString:
    case CMovieValue::kText:
        break;
    }
    return strText;
}

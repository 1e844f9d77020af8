#pragma once

// CCommandsHandler::CollectParams on text read in place: the dispatch hands on the argument
// text of an ExternalInterface request without copying it out of the request.

#include <string>
#include <string_view>
#include <vector>

void CollectParamsOf(std::wstring_view strArgs, std::vector<std::wstring>& vParams);

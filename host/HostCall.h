#pragma once

// An answer as a JSON value, for "call --json" and "serve --values": a string, a number,
// true or false, an array, or an object with one member ("xml" or "date") for those shapes.
// An answer of no shape (kText) is its text as a string. qovObject's text has a string's
// shape on the wire, so it comes out as a string.

#include "qov/MovieText.h"

#include <nlohmann/json.hpp>

class CHostCall
{
public:
    static nlohmann::json Json(const CMovieValue& value);
};

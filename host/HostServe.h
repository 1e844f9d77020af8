#pragma once

// The serve protocol: one request per line on standard input, one JSON line per answer,
// event and error on standard output.
//
//   <invoke name="qov.hasEI" ...>...</invoke>          -> OnExecuteCommandEI
//   {"name": "qov.hasEI", "form": "0", "args": ""}     -> OnExecuteCommand
//     name: a string, required; form: the form id text (a string, or an integer written as
//     its decimal text), default "0"; args: the raw argument text, default empty; other
//     members are ignored (and not kept). A NUL (\u0000) in name, form or args, or nesting
//     deeper than QOV_HOST_SERVE_MAX_DEPTH levels, makes the line an error.
//
//   {"answer": "yes"}                                   the handler's answer, unchanged
//   {"event": {"form": 0, "name": "...", "args": "..."}} an event raised into a form
//   {"error": "line 3: ..."}                            a line that is no request
//
// Lines are UTF-8, ended by "\n" (a "\r" before it is dropped); a line of more than
// QOV_HOST_SERVE_MAX_LINE bytes before its "\n" is answered with an error and skipped. The module
// update runs every 40 ms on the host thread between requests, so calls, updates and the events
// they raise never overlap, and no pass overlaps registration or Release. End of input ends
// serving; so do SIGINT and SIGTERM, also during a request (see HostStop.h).

#include <cstddef>

class CHostSession;
class CHostOptions;

constexpr std::size_t QOV_HOST_SERVE_MAX_LINE = 16u * 1024u * 1024u;

class CHostServe
{
public:
    // Serves until the end of standard input. 0 then; 1 when reading standard input or
    // writing standard output fails; 128 + the signal's number after SIGINT or SIGTERM. Each
    // way, the forms are removed and the handler released before it returns.
    static int Run(const CHostOptions& options);
};

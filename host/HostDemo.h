#pragma once

// The narrated session of "qovhost demo": the calls a movie makes at start-up and a few
// System commands, each printed with its raw answer and its value, with a word on why a
// value is a failure value when a service is missing.

class CHostOptions;

class CHostDemo
{
public:
    // 0 when the session ran; 1 when the System module is not registered.
    static int Run(const CHostOptions& options);
};

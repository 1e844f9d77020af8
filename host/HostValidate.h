#pragma once

// qovhost validate: the checks a careful host makes of a bundle, each in a child process.

class CHostOptions;

class CHostValidate
{
public:
    // Prints one line per check; 0 when every check passed, 1 when one failed.
    static int Run(const CHostOptions& options);
};

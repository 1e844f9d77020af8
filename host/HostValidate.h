#pragma once

// qovhost validate: the checks a careful host makes of a bundle, each in a child process.
//
// The command calls run under AddressSanitizer and UndefinedBehaviorSanitizer when a sanitizer
// kit is installed: a kit built with -DQOV_SANITIZE=ON and installed at the folder given with
// --sanitizer-kit, else at sanitizer-kit/ in this host's base (the folder that holds its
// extensions/: KIT/sanitizer-kit for a kit installed at KIT). Its qovhost, of the same version,
// runs each command's calls (validate --report-calls) and reports them to this one; the bundle
// takes the kit's libraries (same SONAMEs). A qovhost built with the sanitizers runs them
// itself.

class CHostOptions;

class CHostValidate
{
public:
    // Prints one line per check; 0 when every check passed, 1 when one failed.
    static int Run(const CHostOptions& options);
};

#include "HostValidate.h"

int CHostValidate::Run(const CHostOptions&)
{
    return 2;
}

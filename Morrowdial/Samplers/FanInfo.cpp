#include "Samplers/FanInfo.h"

FanInfo& FanInfo::shared()
{
    static FanInfo instance;
    return instance;
}

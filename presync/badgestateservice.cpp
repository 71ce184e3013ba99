#include "presync/badgestateservice.h"

#include "MiscClasses/serviceslot.h"

namespace {
serviceslot<badgestateservice>& slot()
{
    static serviceslot<badgestateservice> instance;
    return instance;
}
} // namespace

void badgestateservice::install(std::shared_ptr<badgestateservice> implementation)
{
    slot().install(std::move(implementation));
}

std::shared_ptr<badgestateservice> badgestateservice::current()
{
    return slot().get();
}

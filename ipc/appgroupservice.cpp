#include "ipc/appgroupservice.h"

#include "MiscClasses/serviceslot.h"

namespace {

serviceslot<appgroupservice>& slot()
{
    static serviceslot<appgroupservice> installed;
    return installed;
}

} // namespace

void appgroupservice::install(std::shared_ptr<appgroupservice> service)
{
    slot().install(std::move(service));
}

std::shared_ptr<appgroupservice> appgroupservice::current()
{
    return slot().get();
}

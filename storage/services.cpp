#include "MiscClasses/serviceslot.h"
#include "storage/engineservices.h"
#include "storage/foldertreeservice.h"
#include "storage/overlayservice.h"
#include "storage/remotefolderservice.h"
#include "storage/taskfolderservices.h"

namespace {
template <typename Interface> serviceslot<Interface>& slot()
{
    static serviceslot<Interface> instance;
    return instance;
}
} // namespace

#define RUVED_SERVICE_SLOT(Interface)                                                                        \
    void Interface::install(std::shared_ptr<Interface> implementation)                                       \
    {                                                                                                        \
        slot<Interface>().install(std::move(implementation));                                                \
    }                                                                                                        \
    std::shared_ptr<Interface> Interface::current()                                                          \
    {                                                                                                        \
        return slot<Interface>().get();                                                                      \
    }

RUVED_SERVICE_SLOT(engineservices)
RUVED_SERVICE_SLOT(remotefolderservice)
RUVED_SERVICE_SLOT(foldertreeservice)
RUVED_SERVICE_SLOT(taskfolderservices)
RUVED_SERVICE_SLOT(overlayservice)

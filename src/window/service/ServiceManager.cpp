#include "window/service/ServiceManager.h"

#ifdef _WIN32
#include "window/service/WindowsServiceManager.h"
#else
#include "window/service/SystemdServiceManager.h"
#endif

namespace service {

std::unique_ptr<ServiceManager> createServiceManager()
{
#ifdef _WIN32
    return std::make_unique<WindowsServiceManager>();
#else
    return std::make_unique<SystemdServiceManager>();
#endif
}

} // namespace service

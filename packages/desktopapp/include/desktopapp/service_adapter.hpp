// The desktop endpoints' port over the application's local service.
#pragma once

#include <memory>

#include "appcore/local_service.hpp"
#include "desktophost/service.hpp"

namespace desktopapp {

// The endpoints' view of the local service; null for a null service.
std::shared_ptr<desktophost::Service> service_from(std::shared_ptr<appcore::LocalService> local);

}  // namespace desktopapp

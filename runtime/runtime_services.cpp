// The record of calls into the layers above the runtime base.
#include "runtime/runtime_services.h"

namespace {

RuntimeServices gServices{};

}  // namespace

void RegisterRuntimeServices(const RuntimeServices& services) { gServices = services; }

const RuntimeServices& Services() { return gServices; }

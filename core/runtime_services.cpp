// The record of the calls that go up.
#include "core/runtime_services.h"

namespace {

RuntimeServices gServices{};

}  // namespace

void RegisterRuntimeServices(const RuntimeServices& services) { gServices = services; }

const RuntimeServices& Services() { return gServices; }

#pragma once

// The network watch over the system's Network List Manager, apart so that tests can give it a
// manager of their own.

#include <windows.h>

#include <netlistmgr.h>

#include <memory>

#include "framework/os/network_watch.h"

namespace fw::os {

// Whether connectivity flags say the desktop has a network: any connectivity at all, even one
// that carries no traffic yet; "disconnected" is no connectivity to any network.
bool network_available(NLM_CONNECTIVITY connectivity);

// The watch over manager, which it keeps. Null when manager is.
std::unique_ptr<NetworkWatch> watch_network_list(INetworkListManager* manager,
                                                 NetworkChanged changed);

}  // namespace fw::os

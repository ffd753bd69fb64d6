#pragma once
// A case that runs against a real systemd user manager. Run by ctest, the case starts this test
// program again for itself alone, inside private PID, network and mount namespaces with a pair of
// cgroups made for it, and reports what that run reports; there the manager is brought up and the
// body runs. The case skips, saying why, where the machine cannot do that: not root, no unshare,
// no systemd, cgroups of another layout or not writable, a manager that does not come up. The
// cgroups are removed afterwards whatever the run did.

#include "real_user_manager.h"

#include <functional>

namespace quillon::test {

void withRealUserManager(const UserManagerOptions& options,
                         const std::function<void(RealUserManager& manager)>& body);

} // namespace quillon::test

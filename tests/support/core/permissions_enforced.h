#pragma once
// Tests of what happens in a read-only folder need the folder to be read-only for them, and root
// writes anywhere. While a PermissionsEnforced lives, the calling thread obeys file permissions
// even as root: the capabilities that bypass them leave its effective set and come back after.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillon::test {

class PermissionsEnforced final
{
public:
    PermissionsEnforced()
    {
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        changed_ = syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~PermissionsEnforced()
    {
        if (changed_)
            syscall(SYS_capset, &header_, saved_);
    }
    PermissionsEnforced(const PermissionsEnforced&) = delete;
    PermissionsEnforced& operator=(const PermissionsEnforced&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool changed_ = false;
};

} // namespace quillon::test

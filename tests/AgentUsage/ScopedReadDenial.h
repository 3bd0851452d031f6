#pragma once

// Makes a file unreadable to this test even when the tests run as root: chmod 0 alone does not
// stop root, whose CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH bypass file modes. Capabilities
// belong to a thread, so dropping them from the calling thread's effective set (and raising
// them again afterwards, which the permitted set allows) affects only the reads this test makes
// on its own thread.

#include "support/FixtureTree.h"

#include <QString>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class ScopedReadDenial {
public:
    ScopedReadDenial()
    {
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        m_saved = ::syscall(SYS_capget, &m_header, m_data) == 0;
        if (!m_saved)
            return;
        __user_cap_data_struct lowered[2] = {m_data[0], m_data[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &m_header, lowered);
    }
    ~ScopedReadDenial() { restore(); }
    ScopedReadDenial(const ScopedReadDenial&) = delete;
    ScopedReadDenial& operator=(const ScopedReadDenial&) = delete;

    // Takes the read permission away from `relative` in `tree`; undone by allow().
    void deny(FixtureTree& tree, const QString& relative) { tree.chmod(relative, 0); }
    void allow(FixtureTree& tree, const QString& relative) { tree.chmod(relative, 0644); }

    void restore()
    {
        if (m_saved)
            ::syscall(SYS_capset, &m_header, m_data);
        m_saved = false;
    }

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_data[2]{};
    bool m_saved = false;
};

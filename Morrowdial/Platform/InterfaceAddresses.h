#pragma once

#include <optional>
#include <string>
#include <vector>

// The machine's network interfaces and their IPv4 addresses (getifaddrs), behind an interface so
// that tests can describe any machine.
class InterfaceAddresses {
public:
    // One entry per address of an interface, in the order the system lists them.
    struct Entry {
        std::string name;
        bool up = false;
        bool loopback = false;
        std::optional<std::string> ipv4; // numeric text, such as "192.168.1.20"
    };

    virtual ~InterfaceAddresses() = default;
    // Nothing when the list cannot be walked.
    virtual std::optional<std::vector<Entry>> list() const = 0;

    // The first IPv4 address of one interface. By default taken from list(); the system's own
    // asks the kernel for that interface alone, which costs a fraction of walking every address
    // of every interface on each refresh tick.
    virtual std::optional<std::string> ipv4Address(const std::string& name) const;

    // The kernel's index of the interface that carries `name` now (if_nametoindex); 0 when none
    // does or it cannot be known. The kernel gives a new device a new index, not one just let go
    // of, so it tells a renamed device from a new one that took its name. By default 0.
    virtual unsigned index(const std::string& name) const;

    // getifaddrs(3).
    static const InterfaceAddresses& system();
};

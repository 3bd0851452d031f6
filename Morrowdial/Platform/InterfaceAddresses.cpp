#include "Platform/InterfaceAddresses.h"

#include <array>
#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

std::optional<std::string> InterfaceAddresses::ipv4Address(const std::string& name) const
{
    const auto entries = list();
    if (!entries)
        return std::nullopt;
    for (const Entry& entry : *entries) {
        if (entry.name == name && entry.ipv4)
            return entry.ipv4;
    }
    return std::nullopt;
}

unsigned InterfaceAddresses::index(const std::string&) const
{
    return 0;
}

namespace {

std::optional<std::string> numericText(const sockaddr* address)
{
    if (!address || address->sa_family != AF_INET)
        return std::nullopt;
    sockaddr_in inet{};
    std::memcpy(&inet, address, sizeof inet);
    std::array<char, INET_ADDRSTRLEN> text{};
    if (!::inet_ntop(AF_INET, &inet.sin_addr, text.data(), text.size()))
        return std::nullopt;
    return std::string(text.data());
}

class GetifaddrsInterfaceAddresses final : public InterfaceAddresses {
public:
    GetifaddrsInterfaceAddresses()
        : m_socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
    }
    ~GetifaddrsInterfaceAddresses() override
    {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    std::optional<std::string> ipv4Address(const std::string& name) const override
    {
        if (m_socket < 0)
            return InterfaceAddresses::ipv4Address(name);
        ifreq request{};
        if (name.empty() || name.size() >= sizeof request.ifr_name)
            return std::nullopt;
        std::memcpy(request.ifr_name, name.data(), name.size());
        if (::ioctl(m_socket, SIOCGIFADDR, &request) != 0)
            return std::nullopt;
        return numericText(&request.ifr_addr);
    }

    unsigned index(const std::string& name) const override
    {
        return name.empty() ? 0 : ::if_nametoindex(name.c_str());
    }

    std::optional<std::vector<Entry>> list() const override
    {
        ifaddrs* head = nullptr;
        if (::getifaddrs(&head) != 0)
            return std::nullopt;
        std::vector<Entry> entries;
        for (const ifaddrs* it = head; it; it = it->ifa_next) {
            if (!it->ifa_name)
                continue;
            Entry entry;
            entry.name = it->ifa_name;
            entry.up = (it->ifa_flags & IFF_UP) != 0;
            entry.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
            entry.ipv4 = numericText(it->ifa_addr);
            entries.push_back(std::move(entry));
        }
        ::freeifaddrs(head);
        return entries;
    }

private:
    int m_socket;
};

} // namespace

const InterfaceAddresses& InterfaceAddresses::system()
{
    static const GetifaddrsInterfaceAddresses instance;
    return instance;
}

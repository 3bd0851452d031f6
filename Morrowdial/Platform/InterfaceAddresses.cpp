#include "Platform/InterfaceAddresses.h"

#include <array>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

class GetifaddrsInterfaceAddresses final : public InterfaceAddresses {
public:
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
            if (it->ifa_addr && it->ifa_addr->sa_family == AF_INET) {
                const auto* address = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
                std::array<char, INET_ADDRSTRLEN> text{};
                if (::inet_ntop(AF_INET, &address->sin_addr, text.data(), text.size()))
                    entry.ipv4 = std::string(text.data());
            }
            entries.push_back(std::move(entry));
        }
        ::freeifaddrs(head);
        return entries;
    }
};

} // namespace

const InterfaceAddresses& InterfaceAddresses::system()
{
    static const GetifaddrsInterfaceAddresses instance;
    return instance;
}

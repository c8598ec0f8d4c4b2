#pragma once

#include <wayland-client-core.h>

#include <cstdint>

// The messages of the data-control protocols by number. Both families (data_control.xml) have the
// same ones in the same order, so one piece of code speaks either, through the family's interfaces.
namespace clipboard::wayland::data_control {

constexpr std::uint32_t kManagerCreateSource = 0;
constexpr std::uint32_t kManagerGetDevice = 1;
constexpr std::uint32_t kManagerDestroy = 2;
constexpr std::uint32_t kDeviceSetSelection = 0;
constexpr std::uint32_t kDeviceDestroy = 1;
constexpr std::uint32_t kSourceOffer = 0;
constexpr std::uint32_t kSourceDestroy = 1;
constexpr std::uint32_t kOfferReceive = 0;
constexpr std::uint32_t kOfferDestroy = 1;

// The events, as listener tables in their order.
struct DeviceEvents {
    void (*data_offer)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*finished)(void* data, wl_proxy* device);
    void (*primary_selection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct SourceEvents {
    void (*send)(void* data, wl_proxy* source, const char* mime_type, std::int32_t fd);
    void (*cancelled)(void* data, wl_proxy* source);
};
struct OfferEvents {
    void (*offer)(void* data, wl_proxy* offer, const char* mime_type);
};

inline void destroy(wl_proxy* object, std::uint32_t opcode) {
    wl_proxy_marshal_flags(object, opcode, nullptr, wl_proxy_get_version(object), WL_MARSHAL_FLAG_DESTROY);
}

}  // namespace clipboard::wayland::data_control

// Keys of the persistent WFP objects the service creates once and only the installer removes.
// The service and the installer library must agree on them byte for byte.
#pragma once

#include "win/windows.h"

namespace Tamrel::Service::Firewall {

// {EFACDAF3-E200-4AB9-A897-CFFDB1EC2817} "Tamrel Permanent Provider"
inline constexpr GUID kPermanentProviderKey = {
    0xEFACDAF3, 0xE200, 0x4AB9, {0xA8, 0x97, 0xCF, 0xFD, 0xB1, 0xEC, 0x28, 0x17}};
inline constexpr const wchar_t* kPermanentProviderName = L"Tamrel Permanent Provider";

// {AE9601B0-1A95-4846-9143-FBEA9C46BB89} "Tamrel Permanent Sublayer", weight 1000
inline constexpr GUID kPermanentSublayerKey = {
    0xAE9601B0, 0x1A95, 0x4846, {0x91, 0x43, 0xFB, 0xEA, 0x9C, 0x46, 0xBB, 0x89}};
inline constexpr const wchar_t* kPermanentSublayerName = L"Tamrel Permanent Sublayer";
inline constexpr UINT16 kPermanentSublayerWeight = 1000;

// {197148AA-F9C9-42DC-A450-0A010EF676F7} "Tamrel block dns callout", on the outbound IPv4 packet
// layer (FilterLayer 7); a kernel driver outside the system registers its classify function.
inline constexpr GUID kBlockDnsCalloutKey = {
    0x197148AA, 0xF9C9, 0x42DC, {0xA4, 0x50, 0x0A, 0x01, 0x0E, 0xF6, 0x76, 0xF7}};
inline constexpr const wchar_t* kBlockDnsCalloutName = L"Tamrel block dns callout";
inline constexpr const wchar_t* kBlockDnsCalloutDescription =
    L"Sends server failure packet response for non TAP/TUN DNS queries.";
inline constexpr UINT32 kBlockDnsCalloutLayer = 7;

}  // namespace Tamrel::Service::Firewall

#include "rpc/vpn_service_impl.h"

VpnServiceImpl::VpnServiceImpl() = default;
VpnServiceImpl::~VpnServiceImpl() = default;

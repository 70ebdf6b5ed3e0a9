// IP Helper ICMP echo (icmpapi.h, ipexport.h) of the simulated machine. Echo requests are real:
// a raw ICMP socket (a datagram ICMP socket where raw sockets are not allowed).
#pragma once

#include "win/sim/base.h"

using IPAddr = ULONG;  // IPv4 address in network byte order
using IP_STATUS = ULONG;

struct ip_option_information {
  UCHAR Ttl;
  UCHAR Tos;
  UCHAR Flags;
  UCHAR OptionsSize;
  UCHAR* OptionsData;  // PUCHAR
};
using IP_OPTION_INFORMATION = ip_option_information;
using PIP_OPTION_INFORMATION = ip_option_information*;

struct icmp_echo_reply {
  IPAddr Address;
  ULONG Status;
  ULONG RoundTripTime;
  USHORT DataSize;
  USHORT Reserved;
  PVOID Data;
  struct ip_option_information Options;
};
using ICMP_ECHO_REPLY = icmp_echo_reply;
using PICMP_ECHO_REPLY = icmp_echo_reply*;

#define IP_STATUS_BASE 11000
#define IP_SUCCESS 0
#define IP_BUF_TOO_SMALL (IP_STATUS_BASE + 1)
#define IP_DEST_NET_UNREACHABLE (IP_STATUS_BASE + 2)
#define IP_DEST_HOST_UNREACHABLE (IP_STATUS_BASE + 3)
#define IP_DEST_PROT_UNREACHABLE (IP_STATUS_BASE + 4)
#define IP_DEST_PORT_UNREACHABLE (IP_STATUS_BASE + 5)
#define IP_NO_RESOURCES (IP_STATUS_BASE + 6)
#define IP_BAD_OPTION (IP_STATUS_BASE + 7)
#define IP_HW_ERROR (IP_STATUS_BASE + 8)
#define IP_PACKET_TOO_BIG (IP_STATUS_BASE + 9)
#define IP_REQ_TIMED_OUT (IP_STATUS_BASE + 10)
#define IP_BAD_REQ (IP_STATUS_BASE + 11)
#define IP_BAD_ROUTE (IP_STATUS_BASE + 12)
#define IP_TTL_EXPIRED_TRANSIT (IP_STATUS_BASE + 13)
#define IP_GENERAL_FAILURE (IP_STATUS_BASE + 50)

// An ICMP handle, closed with IcmpCloseHandle; INVALID_HANDLE_VALUE with GetLastError on failure.
WINSIM_API HANDLE WINAPI IcmpCreateFile(void);
WINSIM_API BOOL WINAPI IcmpCloseHandle(HANDLE IcmpHandle);
// Sends one echo request and waits up to Timeout ms for its reply. Returns the number of replies
// in ReplyBuffer (an ICMP_ECHO_REPLY followed by the reply's data), or 0 with GetLastError:
// IP_REQ_TIMED_OUT, ERROR_INSUFFICIENT_BUFFER when ReplySize is below one ICMP_ECHO_REPLY plus
// RequestSize plus 8 bytes, ERROR_INVALID_PARAMETER for a handle that is not an ICMP handle.
WINSIM_API DWORD WINAPI IcmpSendEcho(HANDLE IcmpHandle, IPAddr DestinationAddress,
                                     LPVOID RequestData, WORD RequestSize,
                                     PIP_OPTION_INFORMATION RequestOptions, LPVOID ReplyBuffer,
                                     DWORD ReplySize, DWORD Timeout);

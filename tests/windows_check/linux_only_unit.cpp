// Uses a Linux-only header: the compile check must reject this unit.
#include <sys/epoll.h>

int EpollForCheck() { return epoll_create1(0); }

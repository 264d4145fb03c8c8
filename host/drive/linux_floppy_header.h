#pragma once

// The kernel's floppy header declares its raw command with an unnamed
// struct in a union, which ISO C++ does not have.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#include <linux/fd.h>
#pragma GCC diagnostic pop
#include <linux/major.h>

#pragma once

#include <string>

// Why an image could not be locked when another run or program holds it:
// "the image is in use by n52fd (process 4242)", naming the program only
// where the system says who holds the lock on the open file fd, and
// "the image is in use by another program" where it does not.
std::string inUseMessage(int fd);

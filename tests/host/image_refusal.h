#pragma once

#include <functional>
#include <string>

// What a reader says when it refuses a file: the message of the ImageError
// that read throws, or "no error" when it reads without complaint. Other
// exceptions go through to the test.
std::string imageErrorOf(const std::function<void()>& read);

/*
 * Runs a given reader and hands back its refusal as text to compare.
 */
#include "host/image_refusal.h"

#include "host/files/image_error.h"

std::string imageErrorOf(const std::function<void()>& read) {
    try {
        read();
    } catch (const ImageError& error) {
        return error.what();
    }
    return "no error";
}

/*
 * Passes each piece of output to reader, with dropped emptied first so it never piles up.
 */
#include "host/screen_shadow.h"

void ScreenShadow::record(std::string_view pc98) {
    dropped.clear();
    reader.translate(pc98, dropped);
}

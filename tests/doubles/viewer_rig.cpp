/*
 * Hands the rig's own viewer to the main loop and returns its exit status.
 */
#include "doubles/viewer_rig.h"

#include "app/main_loop.h"

int ViewerRig::run() { return runViewer(viewer); }

#pragma once

// Makes sure descriptors 0, 1 and 2 are open before anything else is: one
// that was closed is opened on /dev/null. Otherwise the first file opened
// would take its number, and the screen, the keys or a message would go to
// an image. A closed keyboard then reads as the end of input. False when
// /dev/null could not be opened; the caller must stop then.
bool openStandardStreams();
